/*
 * Tests the spike benchmark and its parts. run_spike builds a repeatable workload of events in a
 * scratch SQLite database and returns SpikeFigures for ingest, sealing, rebuild, storage size and
 * timed queries. spike_report renders these figures, or an error, as sorted-key JSON. Further
 * tests cover the latency summary, the cache-size setting parser, the stored log's repeatability,
 * bad directories and counts, and the Projector's table updates, applied one event at a time to a
 * fresh database.
 */
#include "morvid/core/spike.hpp"

#include <sqlite3.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "spike/projector.hpp"
#include "spike/spike_db.hpp"
#include "temp_dir.hpp"
#include "spike/workload.hpp"
#include "spike/latency.hpp"

namespace morvid::core {
namespace {

using testing::keys_in_order;
using testing::TempDir;

// Keys in the order keys_in_order lists them, nested ones included. The top-level ok and result
// come first, then result's keys in byte order. The four latency fields appear again inside
// stock_by_location, unit_history_decrypted and where_is_serial.
const std::vector<std::string> kReportKeys = {"ok",
                                              "result",
                                              "avg_plain_bytes",
                                              "avg_sealed_bytes",
                                              "batch",
                                              "cold_open_first_query_ms",
                                              "db_bytes",
                                              "db_bytes_after_vacuum",
                                              "events",
                                              "ingest_events_per_s",
                                              "ingest_s",
                                              "negative_stock_flags",
                                              "peak_rss_mb",
                                              "platform",
                                              "rebuild_s",
                                              "seal_s",
                                              "sealed_log_bytes",
                                              "serial_conflicts",
                                              "stock_by_location",
                                              "max_us",
                                              "p50_us",
                                              "p99_us",
                                              "runs",
                                              "stock_by_location_avg_rows",
                                              "stock_rows",
                                              "unit_history_avg_events",
                                              "unit_history_decrypted",
                                              "max_us",
                                              "p50_us",
                                              "p99_us",
                                              "runs",
                                              "units",
                                              "where_is_serial",
                                              "max_us",
                                              "p50_us",
                                              "p99_us",
                                              "runs"};

// Fixes the platform text so that reports can be matched exactly, and places the database in the
// test's own directory.
SpikeOptions options(const TempDir& dir, std::uint64_t count) {
  SpikeOptions o;
  o.directory = dir.path();
  o.count = count;
  o.platform = "linux-test";
  return o;
}

TEST(Latency, SummaryPicksRoundedRanks) {
  // Latency holds runs, p50, p99 and max, in that order. The rank into the sorted samples is
  // round(p*(n-1)) with halves rounded up: for {5,1,3,2}, sorted to {1,2,3,5}, p99 takes index
  // round(2.97) = 3, the value 5. The input need not be sorted, and an empty one gives the default
  // Latency.
  EXPECT_EQ(summarize_latency({}), Latency{});
  EXPECT_EQ(summarize_latency({42}), (Latency{1, 42, 42, 42}));
  EXPECT_EQ(summarize_latency({5, 1, 3, 2}), (Latency{4, 3, 5, 5}));  // p50 at round(1.5) = 2
  std::vector<std::uint64_t> thousand;
  // Samples run from 1000 down to 1, so they must be sorted, after which index r holds the value
  // r+1.
  for (std::uint64_t k = 1000; k >= 1; --k) thousand.push_back(k);
  // p50 at round(499.5) = 500 -> 501; p99 at round(989.01) = 989 -> 990.
  EXPECT_EQ(summarize_latency(thousand), (Latency{1000, 501, 990, 1000}));
}

// Accepted: decimal digits with at most one leading plus, leading zeros allowed, valued 1 to
// 2147483647. Anything else gives nullopt, including whitespace, units, exponents, hex, minus
// signs, an embedded NUL and SQL text.
TEST(CacheSetting, OnlyPositiveDecimalKibibytesCount) {
  const std::pair<std::optional<std::string>, std::optional<std::int64_t>> cases[] = {
      {std::nullopt, std::nullopt},
      {"16384", 16384},
      {"+16384", 16384},
      {"0016384", 16384},
      {"1", 1},
      {"2147483647", 2147483647},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"0", std::nullopt},
      {"-16384", std::nullopt},
      {"--5", std::nullopt},
      {"+-5", std::nullopt},
      {"2147483648", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {" 16384", std::nullopt},
      {"16384 ", std::nullopt},
      {"16384kb", std::nullopt},
      {"1e4", std::nullopt},
      {"0x10", std::nullopt},
      {"16384; DROP TABLE events", std::nullopt},
      {std::string("12\0"
                   "3",
                   4),
       std::nullopt},
  };
  for (const auto& [setting, kib] : cases) {
    EXPECT_EQ(spike_cache_kib(setting), kib) << ::testing::PrintToString(setting);
  }
}

TEST(CacheSetting, TheConnectionTakesIt) {
  TempDir dir;
  const auto cache_size = [&](std::optional<std::int64_t> kib) {
    auto db = spike_db::create(dir.file("c.sqlite"), kib);
    EXPECT_TRUE(db.ok());
    return db.ok() ? db.value()->query_int("PRAGMA cache_size").value() : 0;
  };
  // SQLite reads a negative cache_size as kibibytes, so 16384 KiB shows as -16384. A rejected
  // setting falls back to the default of 8192 KiB.
  EXPECT_EQ(cache_size(spike_cache_kib("16384")), -16384);
  EXPECT_EQ(cache_size(spike_cache_kib("abc")), -8192);
  EXPECT_EQ(cache_size(spike_cache_kib("-5")), -8192);
}

// Small counts reach the means and summaries with nothing or almost nothing in them.
TEST(Spike, SmallCountsGiveValidReports) {
  // With these counts the unit history summary has no runs and must print as zeros, and every mean
  // must print as a number. The database is removed after each run.
  for (std::uint64_t count : {0ULL, 1ULL, 10ULL}) {
    TempDir dir;
    const std::string report = spike_report(options(dir, count));
    SCOPED_TRACE(report);
    EXPECT_EQ(keys_in_order(report), kReportKeys);
    EXPECT_EQ(report.rfind("{\"ok\":true,", 0), 0u);
    EXPECT_NE(report.find("\"events\":" + std::to_string(count) + ","), std::string::npos);
    EXPECT_NE(report.find("\"platform\":\"linux-test\""), std::string::npos);
    EXPECT_NE(report.find("\"unit_history_decrypted\":{\"max_us\":0,\"p50_us\":0,\"p99_us\":0,"
                          "\"runs\":0}"),
              std::string::npos);
    EXPECT_NE(report.find("\"unit_history_avg_events\":0,"), std::string::npos);
    EXPECT_NE(report.find("\"where_is_serial\":{"), std::string::npos);
    EXPECT_EQ(report.find("nan"), std::string::npos);
    EXPECT_EQ(report.find("inf"), std::string::npos);
    EXPECT_TRUE(dir.entries().empty());
  }
  TempDir dir;
  auto zero = run_spike(options(dir, 0));
  ASSERT_TRUE(zero.ok()) << zero.error();
  EXPECT_EQ(zero.value().avg_plain_bytes, 0);
  EXPECT_EQ(zero.value().avg_sealed_bytes, 0);
  EXPECT_EQ(zero.value().ingest_events_per_s, 0);
  EXPECT_EQ(zero.value().sealed_log_bytes, 0u);
  // where_is_serial is timed 1000 times even with no events.
  EXPECT_EQ(zero.value().where_is_serial.runs, 1000u);
}

TEST(Spike, ProjectionsSurviveTheRebuild) {
  TempDir dir;
  auto r = run_spike(options(dir, 6'000));
  ASSERT_TRUE(r.ok()) << r.error();
  const SpikeFigures& f = r.value();
  EXPECT_EQ(f.events, 6000u);
  EXPECT_EQ(f.units, 1000u);
  EXPECT_EQ(f.serial_conflicts, 0u);
  EXPECT_EQ(f.stock_rows, 0u);
  EXPECT_EQ(f.unit_history_decrypted.runs, 200u);
  EXPECT_EQ(f.unit_history_avg_events, 1.0) << "each unit has only its receipt";
  // The log total is the mean sealed size times the count, rounded. Each event's sealed size is
  // its plaintext plus the 40-byte seal overhead.
  EXPECT_EQ(f.sealed_log_bytes, static_cast<std::uint64_t>(f.avg_sealed_bytes * 6000 + 0.5));
  EXPECT_DOUBLE_EQ(f.avg_sealed_bytes, f.avg_plain_bytes + 40);
  EXPECT_GT(f.db_bytes, 0u);
  EXPECT_GT(f.db_bytes_after_vacuum, 0u);
  EXPECT_LE(f.db_bytes_after_vacuum, f.db_bytes) << "measured after a truncating checkpoint";
  EXPECT_GT(f.peak_rss_mb, 0);
  EXPECT_TRUE(dir.entries().empty());
}

// Reads (event_id, partition, hlc) of every stored event.
std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> log_of(const std::string& path) {
  std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> rows;
  // Opens read-only so the check cannot change the file. A failed prepare leaves st null, the loop
  // is skipped, and no rows are returned.
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT event_id, partition, hlc FROM events ORDER BY seq", -1, &st,
                     nullptr);
  while (st != nullptr && sqlite3_step(st) == SQLITE_ROW) {
    // event_id is a blob, copied into a std::string so that rows compare by value.
    rows.emplace_back(std::string(static_cast<const char*>(sqlite3_column_blob(st, 0)),
                                  static_cast<std::size_t>(sqlite3_column_bytes(st, 0))),
                      sqlite3_column_int64(st, 1), sqlite3_column_int64(st, 2));
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

TEST(Spike, SameCountSameLog) {
  TempDir a, b;
  SpikeOptions oa = options(a, 300), ob = options(b, 300);
  // keep_database keeps the file after the run so log_of can read it. Two runs of 300 events must
  // store identical ids, partitions and hlcs in the same order.
  oa.keep_database = ob.keep_database = true;
  ASSERT_TRUE(run_spike(oa).ok());
  ASSERT_TRUE(run_spike(ob).ok());
  const auto la = log_of(a.file("morvid-e0-spike.sqlite"));
  EXPECT_EQ(la.size(), 300u);
  EXPECT_EQ(la, log_of(b.file("morvid-e0-spike.sqlite")));
}

TEST(Spike, BadPlacesAndCountsGiveErrorReports) {
  TempDir dir;
  std::ofstream(dir.file("plain-file")) << "x";
  std::filesystem::create_directories(dir.file("occupied/morvid-e0-spike.sqlite"));
  struct Case {
    std::string directory;
    std::uint64_t count;
    std::string error;  // empty: any error
  };
  // The limit message prints the count in full decimal, up to 18446744073709551615. These options
  // leave the platform unset.
  const Case cases[] = {
      {dir.file("missing"), 10, "unable to open database file"},
      {dir.file("plain-file"), 10, "unable to open database file"},
      {dir.file("occupied"), 10, ""},
      {std::string("/tmp\0/x", 7), 10, "the directory name contains a NUL character"},
      {dir.path(), kMaxSpikeEvents + 1,
       "the event count 10000001 is more than the limit of 10000000"},
      {dir.path(), UINT64_MAX,
       "the event count 18446744073709551615 is more than the limit of 10000000"},
  };
  for (const Case& c : cases) {
    SpikeOptions o;
    o.directory = c.directory;
    o.count = c.count;
    const std::string report = spike_report(o);
    if (!c.error.empty()) {
      EXPECT_EQ(report, "{\"error\":\"" + c.error + "\",\"ok\":false}");
    } else {
      EXPECT_EQ(keys_in_order(report), (std::vector<std::string>{"error", "ok"})) << report;
    }
  }
  // Failed runs, including the rejected counts run in dir itself, leave no database files, and the
  // directory in the way survives.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"occupied", "plain-file"}));
}

TEST(Spike, ReadOnlyDirectoryGivesAnErrorReport) {
  // The superuser ignores permission bits, so the run would not fail.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  TempDir dir;
  std::filesystem::permissions(
      dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  EXPECT_EQ(spike_report(options(dir, 10)),
            "{\"error\":\"unable to open database file\",\"ok\":false}");
}

TEST(Spike, ReplacesAGarbageDatabaseAndItsSideFiles) {
  TempDir dir;
  for (const char* name :
       {"morvid-e0-spike.sqlite", "morvid-e0-spike.sqlite-wal", "morvid-e0-spike.sqlite-shm"}) {
    // Garbage in the database file and in both side files must be replaced, not reported.
    std::ofstream(dir.file(name)) << "garbage, not SQLite";
  }
  auto r = run_spike(options(dir, 10));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(dir.entries().empty());
}

// The projections' effects, event by event, on a fresh database.
class Projections : public ::testing::Test {
 protected:
  // Opens a fresh database with the default cache, then makes a Projector over it. optional holds
  // the Projector because it can only be made here, after the connection exists.
  void SetUp() override {
    auto opened = spike_db::create(dir.file("p.sqlite"), std::nullopt);
    ASSERT_TRUE(opened.ok()) << opened.error();
    db = std::move(opened).value();
    auto made = Projector::make(*db);
    ASSERT_TRUE(made.ok()) << made.error();
    projector.emplace(std::move(made).value());
  }
  // Each event gets the next hlc, starting at 1, and the same number goes to apply as its seq, so
  // seq and hlc match in these tests.
  void apply(EventBody body) {
    Envelope e;
    e.hlc = ++hlc;
    e.body = std::move(body);
    const Status s = projector->apply(e, static_cast<std::int64_t>(hlc));
    ASSERT_TRUE(s.ok()) << s.error();
  }
  // History rows are held back until flush_history, so q flushes before each query. Querying db
  // directly skips that flush.
  std::int64_t q(const std::string& sql) {
    const Status flushed = projector->flush_history();
    EXPECT_TRUE(flushed.ok()) << flushed.error();
    return db->query_int(sql).value();
  }
  // Ids enter SQL as the integer text from workload::as_int.
  static std::string n(const Id16& id) { return std::to_string(workload::as_int(id)); }

  // Members are destroyed in reverse order: projector first, then db, then the directory holding
  // the file.
  TempDir dir;
  std::unique_ptr<sql::Connection> db;
  std::optional<Projector> projector;
  std::uint64_t hlc = 0;
  const Id16 item = workload::item_id(1), model = workload::model_id(1);
  const Id16 here = workload::location_id(1), there = workload::location_id(2);
  const Id16 unit = workload::unit_id(1), other = workload::unit_id(2);
};

TEST_F(Projections, HistoryEntersInKeyOrderWhenFlushed) {
  apply(UnitReceived{unit, item, "SN1"});
  apply(UnitMoved{other, here});
  apply(UnitSeen{unit, there});
  EXPECT_EQ(db->query_int("SELECT count(*) FROM history").value(), 0) << "held back";
  EXPECT_EQ(q("SELECT count(*) FROM history"), 3);
  // The unit's receipt and sighting are seq 1 and 3, with the other unit's move between them.
  EXPECT_EQ(q("SELECT count(*) FROM history WHERE subject = " + n(unit) + " AND seq IN (1, 3)"),
            2);
}

TEST_F(Projections, StockMovesFlagNegativeStock) {
  apply(StockAdjusted{item, here, 5});
  apply(StockMoved{item, here, there, 3});
  EXPECT_EQ(q("SELECT qty FROM stock WHERE location = " + n(here)), 2);
  EXPECT_EQ(q("SELECT qty FROM stock WHERE location = " + n(there)), 3);
  EXPECT_EQ(q("SELECT count(*) FROM flags"), 0);
  apply(StockMoved{item, here, there, 4});
  EXPECT_EQ(q("SELECT qty FROM stock WHERE location = " + n(here)), -2);
  EXPECT_EQ(q("SELECT count(*) FROM flags WHERE kind = 'negative_stock' AND subject = " + n(item)),
            1);
  // here goes from -2 minus INT32_MIN, that is plus 2^31 = 2147483648, which needs 64-bit
  // arithmetic.
  apply(StockMoved{item, here, there, INT32_MIN});  // negation must not overflow
  EXPECT_EQ(q("SELECT qty FROM stock WHERE location = " + n(here)), -2 + 2147483648LL);
  // One history row for the adjustment and one for each of the three moves.
  EXPECT_EQ(q("SELECT count(*) FROM history WHERE subject = " + n(item)), 4);
}

TEST_F(Projections, UnitsMoveInstallAssignAndAreSeen) {
  apply(ModelDefined{model, true, "M", "K"});
  apply(ItemDefined{item, model});
  apply(UnitReceived{unit, item, "SN1"});
  apply(UnitReceived{other, item, "SN2"});
  apply(UnitInstalled{unit, other});
  EXPECT_EQ(q("SELECT installed_in FROM units WHERE unit = " + n(unit)), workload::as_int(other));
  apply(UnitMoved{unit, here});
  EXPECT_EQ(q("SELECT location FROM units WHERE unit = " + n(unit)), workload::as_int(here));
  // Moving an installed unit clears installed_in.
  EXPECT_EQ(q("SELECT installed_in IS NULL FROM units WHERE unit = " + n(unit)), 1);
  apply(UnitAssigned{unit, workload::assignee_id(3)});
  EXPECT_EQ(q("SELECT assignee FROM units WHERE unit = " + n(unit)),
            workload::as_int(workload::assignee_id(3)));
  apply(UnitUnassigned{unit});
  EXPECT_EQ(q("SELECT assignee IS NULL FROM units WHERE unit = " + n(unit)), 1);
  apply(UnitSeen{unit, there});
  EXPECT_EQ(q("SELECT location FROM units WHERE unit = " + n(unit)), workload::as_int(there));
  EXPECT_EQ(q("SELECT last_seen FROM units WHERE unit = " + n(unit)),
            static_cast<std::int64_t>(hlc));
  apply(UnitRemoved{unit, here});
  EXPECT_EQ(q("SELECT location FROM units WHERE unit = " + n(unit)), workload::as_int(here));
  apply(ProcedureLinked{item, workload::lineage_id(1)});
  apply(ProcedureLinked{item, workload::lineage_id(1)});
  // Linking the same lineage twice keeps one row in item_sops, though both links add history.
  EXPECT_EQ(q("SELECT count(*) FROM item_sops"), 1);
  // The model definition has no history; everything else names its item or unit.
  EXPECT_EQ(q("SELECT count(*) FROM history"), 11);
  // The 11 rows are the item definition, two receipts, six further unit events and two links.
  // Seven name the unit: its receipt, install, move, assign, unassign, sighting and removal.
  EXPECT_EQ(q("SELECT count(*) FROM history WHERE subject = " + n(unit)), 7);
}

TEST_F(Projections, ASerialClaimedTwiceIsFlaggedAndKeptByItsFirstUnit) {
  apply(UnitReceived{unit, item, "SN-SAME"});
  apply(UnitReceived{other, item, "SN-SAME"});
  // The second receipt adds no units row, and the flag names the refused unit rather than the
  // first.
  EXPECT_EQ(q("SELECT count(*) FROM units"), 1);
  EXPECT_EQ(q("SELECT unit FROM units WHERE serial = 'SN-SAME'"), workload::as_int(unit));
  EXPECT_EQ(
      q("SELECT count(*) FROM flags WHERE kind = 'serial_claimed_twice' AND subject = " + n(other)),
      1);
}

}  // namespace
}  // namespace morvid::core
