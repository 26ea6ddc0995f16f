// The store benchmark at full size, beside its ceiling: the same sealed rows inserted into a bare
// events table with one prepared statement in 10,000-row transactions (with time-ordered and
// with scattered event identifiers). MORVID_CORE_BENCH_EVENTS sets the count (default 1,000,000).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "files.hpp"
#include "morvid/core/seal.hpp"
#include "morvid/core/spike.hpp"
#include "splitmix.hpp"
#include "sqlite_db.hpp"
#include "spike/workload.hpp"

namespace morvid::core {
namespace {

// Reads the event count from MORVID_CORE_BENCH_EVENTS. An unset variable, or text that strtoull
// reads as 0 (such as "0" or "abc"), gives 1,000,000. strtoull parses only a leading decimal
// prefix, so "5000x" gives 5,000.
std::uint64_t bench_events() {
  const char* v = std::getenv("MORVID_CORE_BENCH_EVENTS");
  if (v == nullptr) return 1'000'000;
  const auto n = std::strtoull(v, nullptr, 10);
  return n == 0 ? 1'000'000 : n;
}

// A fixed directory under the system temporary directory, created if it is absent.
// create_directories reports failure by throwing std::filesystem::filesystem_error, not by
// returning it.
std::string scratch_dir() {
  const auto dir = std::filesystem::temp_directory_path() / "morvid-core-bench";
  std::filesystem::create_directories(dir);
  return dir.string();
}

// One single-iteration run of the whole store benchmark. Only its ingest time becomes the reported
// iteration time; sealing, rebuild, latency and size figures travel as counters.
void BM_Spike(benchmark::State& state) {
  SpikeOptions o;
  o.directory = scratch_dir();
  o.count = bench_events();
  o.platform = "bench";
  if (const char* cache = std::getenv("MORVID_SPIKE_CACHE_KB")) o.cache_kb_setting = cache;
  for (auto _ : state) {
    auto r = run_spike(o);
    // A failed run marks the benchmark skipped with run_spike's message and records no counters.
    if (!r.ok()) {
      state.SkipWithError(r.error().c_str());
      return;
    }
    const SpikeFigures& f = r.value();
    state.SetIterationTime(f.ingest_s);
    state.counters["events"] = static_cast<double>(f.events);
    state.counters["ingest_events_per_s"] = f.ingest_events_per_s;
    state.counters["seal_s"] = f.seal_s;
    state.counters["ingest_s"] = f.ingest_s;
    state.counters["rebuild_s"] = f.rebuild_s;
    state.counters["peak_rss_mb"] = f.peak_rss_mb;
    // Converts bytes to MiB, so 1,048,576 bytes is 1.0.
    state.counters["db_mb"] = static_cast<double>(f.db_bytes) / 1048576.0;
    state.counters["serial_p50_us"] = static_cast<double>(f.where_is_serial.p50_us);
    state.counters["serial_p99_us"] = static_cast<double>(f.where_is_serial.p99_us);
    state.counters["stock_p50_us"] = static_cast<double>(f.stock_by_location.p50_us);
    state.counters["stock_p99_us"] = static_cast<double>(f.stock_by_location.p99_us);
    state.counters["history_p50_us"] = static_cast<double>(f.unit_history_decrypted.p50_us);
    state.counters["history_p99_us"] = static_cast<double>(f.unit_history_decrypted.p99_us);
    state.counters["cold_open_ms"] = f.cold_open_first_query_ms;
  }
}

// The ceiling: sealed rows of the same workload into the events table alone.
void insert_ceiling(benchmark::State& state, bool scattered_ids) {
  const std::uint64_t count = bench_events();
  // A fresh random key each run; if no key can be had, the benchmark is skipped.
  auto key = DataKey::generate();
  if (!key.ok()) {
    state.SkipWithError(key.error().c_str());
    return;
  }
  struct Row {
    Id16 id;
    std::uint32_t partition;
    std::uint64_t hlc;
    std::vector<std::uint8_t> sealed;
  };
  std::vector<Row> rows;
  rows.reserve(count);
  // Nonces come from a SplitMix64 generator seeded with 1, keeping the low byte of each call, so
  // every run draws the same nonce sequence.
  SplitMix64 nonces(1);
  std::vector<std::uint8_t> plain;
  for (std::uint64_t i = 0; i < count; ++i) {
    const Envelope e = workload::event(i);
    plain.clear();
    (void)encode_envelope(e, plain);
    Nonce n;
    for (auto& b : n) b = static_cast<std::uint8_t>(nonces.next());
    Row row{e.event_id, e.partition, e.hlc, {}};
    // Scattered mode replaces the workload's event identifier with 16 mixed bytes. Row 2 uses
    // splitmix64_mix of 32 through 47, so no two rows share inputs.
    if (scattered_ids) {
      for (int k = 0; k < 16; ++k)
        row.id[k] = static_cast<std::uint8_t>(splitmix64_mix(i * 16 + k));
    }
    (void)seal_with_nonce(key.value(), n, plain, {}, row.sealed);
    rows.push_back(std::move(row));
  }
  const std::string path = scratch_dir() + "/ceiling.sqlite";
  for (auto _ : state) {
    // Each iteration starts from a fresh database, so the UNIQUE index on event_id begins empty.
    files::remove_database_files(path);
    auto db = sql::Connection::open(path).value();
    (void)db->exec(
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-8192;"
        "CREATE TABLE events(seq INTEGER PRIMARY KEY, event_id BLOB NOT NULL UNIQUE,"
        " partition INTEGER NOT NULL, hlc INTEGER NOT NULL, sealed BLOB NOT NULL);");
    // Prepared once and reused for every row; reset before each rebinding readies it for the next
    // run.
    auto* insert = db->cached(
                         "INSERT INTO events(event_id, partition, hlc, sealed) "
                         "VALUES (?1, ?2, ?3, ?4)")
                       .value();
    const auto t0 = std::chrono::steady_clock::now();
    // One transaction per kSpikeBatch rows, with std::min trimming the last batch: 25,000 rows
    // commit as 10,000, 10,000 and 5,000.
    for (std::uint64_t start = 0; start < count; start += kSpikeBatch) {
      (void)db->exec("BEGIN");
      for (std::uint64_t i = start; i < std::min(count, start + kSpikeBatch); ++i) {
        insert->reset();
        insert->bind_blob(1, rows[i].id)
            .bind_int(2, rows[i].partition)
            .bind_int(3, static_cast<std::int64_t>(rows[i].hlc))
            .bind_blob(4, rows[i].sealed);
        if (!insert->run().ok()) state.SkipWithError("insert failed");
      }
      (void)db->exec("COMMIT");
    }
    // Elapsed time from the first BEGIN to the last COMMIT. Row building and sealing happened
    // before t0, so only inserts are timed.
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(s);
    state.counters["rows_per_s"] = static_cast<double>(count) / s;
  }
  files::remove_database_files(path);
}

void BM_BareInsertCeiling(benchmark::State& state) {
  insert_ceiling(state, false);
}
void BM_BareInsertScatteredIds(benchmark::State& state) {
  insert_ceiling(state, true);
}

// Each benchmark runs once, timed by the value it sets by hand and reported in seconds.
BENCHMARK(BM_Spike)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_BareInsertCeiling)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_BareInsertScatteredIds)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace morvid::core

BENCHMARK_MAIN();
