// The benchmark run: seal, ingest, measure, query, cold open, rebuild, vacuum.
#include "morvid/core/spike.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

#include "files.hpp"
#include "morvid/core/envelope.hpp"
#include "morvid/core/seal.hpp"
#include "peak_memory.hpp"
#include "spike/projector.hpp"
#include "spike/spike_db.hpp"
#include "splitmix.hpp"
#include "spike/workload.hpp"
#include "spike/latency.hpp"

namespace morvid::core {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}
std::uint64_t micros_since(Clock::time_point t0) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count());
}
// Returns 0 for zero samples instead of dividing by zero.
double mean(double total, std::uint64_t n) {
  return n == 0 ? 0.0 : total / static_cast<double>(n);
}

// The organisation every benchmark event belongs to; part of each event's associated data.
constexpr Id16 kOrganisation = {0x6d, 0x6f, 0x72, 0x76, 0x69, 0x64, 0x2d, 0x65,
                                0x30, 0x2d, 0x73, 0x70, 0x69, 0x6b, 0x65, 0x01};
// Starting states of the nonce sequence and of the query samplers. The nonce sequence may start
// at a fixed state because every run seals under a fresh random key.
constexpr std::uint64_t kNonceSeed = 0x6E6F6E6365000001ULL;
// Fixed sampler seeds make every run ask the same serials and units, so timings are comparable
// between runs.
constexpr std::uint64_t kSerialSampleSeed = 0x7365726961000002ULL;
constexpr std::uint64_t kHistorySampleSeed = 0x6869737400000003ULL;
constexpr std::uint64_t kSerialLookups = 1'000;
constexpr std::uint64_t kStockQuestions = 200;
constexpr std::uint64_t kHistoryReads = 200;

constexpr const char* kWhereIsSerial =
    "SELECT u.location, u.installed_in, u.assignee, i.model FROM units u JOIN items i ON "
    "i.item = u.item WHERE u.serial = ?1";
constexpr const char* kStockAt = "SELECT item, qty FROM stock WHERE location = ?1";
constexpr const char* kUnitsAt =
    "SELECT item, count(*) FROM units WHERE location = ?1 GROUP BY item";
// One unit's history in hlc order, joined to its sealed events so each can be opened and decoded.
constexpr const char* kUnitHistory =
    "SELECT e.partition, e.event_id, e.sealed FROM history h JOIN events e ON e.seq = h.seq "
    "WHERE h.subject = ?1 ORDER BY h.hlc";
// When a constraint rejects the row, no change is recorded, and ingest uses that to skip
// projecting an event already stored.
constexpr const char* kInsertEvent =
    "INSERT OR IGNORE INTO events(event_id, partition, hlc, sealed) VALUES (?1, ?2, ?3, ?4)";
// The replay order used by rebuild: by hlc, with event_id breaking ties.
constexpr const char* kLogInOrder =
    "SELECT seq, partition, event_id, sealed FROM events ORDER BY hlc, event_id";

using Aad = std::array<std::uint8_t, 36>;

// Associated data of a benchmark event: organisation, partition (32-bit little-endian), event id.
Aad event_aad(std::uint32_t partition, const Id16& event_id) {
  // 36 bytes: organisation at 0..15, partition at 16..19, event id at 20..35.
  Aad aad;
  std::memcpy(aad.data(), kOrganisation.data(), 16);
  // Little-endian, so partition 0x01020304 is stored as bytes 04 03 02 01.
  for (int k = 0; k < 4; ++k) aad[16 + k] = static_cast<std::uint8_t>(partition >> (8 * k));
  std::memcpy(aad.data() + 20, event_id.data(), 16);
  return aad;
}

Nonce next_nonce(SplitMix64& seq) {
  Nonce n;
  for (int w = 0; w < 3; ++w) {
    const std::uint64_t v = seq.next();
    // Three 64-bit draws fill the nonce's 24 bytes, each draw written low byte first.
    for (int k = 0; k < 8; ++k) n[w * 8 + k] = static_cast<std::uint8_t>(v >> (8 * k));
  }
  return n;
}

// The sealed log between sealing and ingest: one buffer of sealed bytes and an index into it.
struct SealedLog {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint64_t> ends;  // end offset of event i's sealed bytes
  // Event i runs from the previous end offset to its own. With ends {60, 125}, event 1 is bytes
  // 60..124, 65 bytes long. i must be less than ends.size().
  std::span<const std::uint8_t> sealed(std::uint64_t i) const {
    const std::uint64_t begin = i == 0 ? 0 : ends[i - 1];
    return {bytes.data() + begin, ends[i] - begin};
  }
};

Status seal_all(const DataKey& key, std::uint64_t count, SealedLog& log, SpikeFigures& f) {
  log.ends.reserve(count);
  // Only a capacity hint; appending grows the buffer if events seal larger.
  log.bytes.reserve(count * 112);
  SplitMix64 nonces(kNonceSeed);
  std::vector<std::uint8_t> plain;
  std::uint64_t plain_total = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const Envelope e = workload::event(i);
    plain.clear();
    MORVID_TRY(encode_envelope(e, plain));
    plain_total += plain.size();
    const Aad aad = event_aad(e.partition, e.event_id);
    // Seals straight onto the end of log.bytes, so no per-event buffer is kept.
    MORVID_TRY(seal_with_nonce(key, next_nonce(nonces), plain, aad, log.bytes));
    log.ends.push_back(log.bytes.size());
  }
  // Both averages are taken over count events and are 0 when count is 0.
  f.avg_plain_bytes = mean(static_cast<double>(plain_total), count);
  f.avg_sealed_bytes = mean(static_cast<double>(log.bytes.size()), count);
  return Status::success();
}

Status ingest(sql::Connection& db, std::uint64_t count, const SealedLog& log) {
  MORVID_TRY_INTO(sql::Statement * insert, db.cached(kInsertEvent));
  MORVID_TRY_INTO(Projector projector, Projector::make(db));
  // One transaction per batch of kSpikeBatch events. With a batch of 1000 and 2500 events, the
  // three transactions cover 0–999, 1000–1999 and 2000–2499.
  for (std::uint64_t start = 0; start < count; start += kSpikeBatch) {
    const std::uint64_t end = std::min(count, start + kSpikeBatch);
    MORVID_TRY(db.exec("BEGIN"));
    for (std::uint64_t i = start; i < end; ++i) {
      // The envelope is made again from its number rather than kept from sealing: the plaintext
      // log would double the memory held, and remaking it costs far less than storing it.
      const Envelope e = workload::event(i);
      insert->reset();
      insert->bind_blob(1, e.event_id)
          .bind_int(2, e.partition)
          .bind_int(3, static_cast<std::int64_t>(e.hlc))
          .bind_blob(4, log.sealed(i));
      MORVID_TRY(insert->run());
      if (db.changes() == 0) continue;  // already in the log: applied before
      // The new row's rowid is its seq, so history entries point at this stored event.
      MORVID_TRY(projector.apply(e, db.last_insert_rowid()));
    }
    // Flushed before COMMIT, so each batch's history lands in the same transaction as its events.
    MORVID_TRY(projector.flush_history());
    MORVID_TRY(db.exec("COMMIT"));
  }
  return Status::success();
}

// Runs a prepared query to its end and gives the number of rows.
Fallible<std::uint64_t> drain(sql::Statement* st) {
  std::uint64_t rows = 0;
  for (;;) {
    MORVID_TRY_INTO(const bool row, st->step());
    if (!row) break;
    ++rows;
  }
  // Reset once drained so the cached statement can be bound again.
  st->reset();
  return rows;
}

Fallible<Latency> where_is_serial(sql::Connection& db) {
  MORVID_TRY_INTO(sql::Statement * st, db.cached(kWhereIsSerial));
  SplitMix64 rng(kSerialSampleSeed);
  std::vector<std::uint64_t> samples;
  samples.reserve(kSerialLookups);
  for (std::uint64_t k = 0; k < kSerialLookups; ++k) {
    // Serials are picked by reducing each draw modulo workload::kUnits.
    const std::string serial = workload::serial(rng.next() % workload::kUnits);
    const auto t0 = Clock::now();
    st->reset();
    st->bind_text(1, serial);
    MORVID_TRY(drain(st));
    // Each sample covers binding plus stepping through every row.
    samples.push_back(micros_since(t0));
  }
  return summarize_latency(std::move(samples));
}

Status stock_questions(sql::Connection& db, SpikeFigures& f) {
  MORVID_TRY_INTO(sql::Statement * stock, db.cached(kStockAt));
  MORVID_TRY_INTO(sql::Statement * units, db.cached(kUnitsAt));
  std::vector<std::uint64_t> samples;
  std::uint64_t rows = 0;
  for (std::uint64_t k = 0; k < kStockQuestions; ++k) {
    // Locations are visited in turn by k modulo kLocations. Each sample times the stock query and
    // the unit-count query together.
    const std::int64_t location = workload::as_int(workload::location_id(k % workload::kLocations));
    const auto t0 = Clock::now();
    stock->reset();
    stock->bind_int(1, location);
    MORVID_TRY_INTO(const std::uint64_t stock_rows, drain(stock));
    units->reset();
    units->bind_int(1, location);
    MORVID_TRY_INTO(const std::uint64_t unit_rows, drain(units));
    samples.push_back(micros_since(t0));
    rows += stock_rows + unit_rows;
  }
  // The average counts rows from both queries per question.
  f.stock_by_location_avg_rows = mean(static_cast<double>(rows), samples.size());
  f.stock_by_location = summarize_latency(std::move(samples));
  return Status::success();
}

// Reads, opens and decodes one stored event of a query row (columns: partition, event id,
// sealed at the given positions).
Fallible<Envelope> open_row(const DataKey& key, sql::Statement* st, int partition_col,
                            std::vector<std::uint8_t>& plain) {
  const std::int64_t partition = st->column_int(partition_col);
  const auto id_bytes = st->column_blob(partition_col + 1);
  // Checked before building the associated data: a partition of 2^32 would otherwise be cut to 0
  // by the cast, and the copy needs exactly 16 bytes.
  if (partition < 0 || partition > 0xFFFFFFFFLL || id_bytes.size() != 16) {
    return Failure{"a stored event has a malformed partition or identifier"};
  }
  Id16 id;
  std::memcpy(id.data(), id_bytes.data(), id.size());
  const Aad aad = event_aad(static_cast<std::uint32_t>(partition), id);
  // plain is reused across rows so its storage is not allocated again for each event.
  MORVID_TRY(open_into(key, st->column_blob(partition_col + 2), aad, plain));
  return decode_envelope(plain);
}

Status unit_histories(sql::Connection& db, const DataKey& key, std::uint64_t count,
                      SpikeFigures& f) {
  MORVID_TRY_INTO(sql::Statement * st, db.cached(kUnitHistory));
  const std::uint64_t units = workload::units_received(count);
  // With no units received, no reads are made, which also avoids taking a value modulo zero.
  const std::uint64_t reads = units == 0 ? 0 : kHistoryReads;
  SplitMix64 rng(kHistorySampleSeed);
  std::vector<std::uint8_t> plain;
  std::vector<std::uint64_t> samples;
  std::uint64_t events = 0;
  for (std::uint64_t k = 0; k < reads; ++k) {
    const std::int64_t unit = workload::as_int(workload::unit_id(rng.next() % units));
    const auto t0 = Clock::now();
    st->reset();
    st->bind_int(1, unit);
    for (;;) {
      MORVID_TRY_INTO(const bool row, st->step());
      if (!row) break;
      // The decoded event is discarded; the sample measures reading, authenticating and decoding
      // the whole history.
      MORVID_TRY(open_row(key, st, 0, plain));
      ++events;
    }
    st->reset();
    samples.push_back(micros_since(t0));
  }
  f.unit_history_avg_events = mean(static_cast<double>(events), samples.size());
  f.unit_history_decrypted = summarize_latency(std::move(samples));
  return Status::success();
}

Status counts(sql::Connection& db, SpikeFigures& f) {
  const auto read = [&db](const char* q, std::uint64_t& into) -> Status {
    MORVID_TRY_INTO(const std::int64_t v, db.query_int(q));
    // Negative results are clamped to 0 before conversion to unsigned.
    into = v < 0 ? 0 : static_cast<std::uint64_t>(v);
    return Status::success();
  };
  MORVID_TRY(read("SELECT sum(length(sealed)) FROM events", f.sealed_log_bytes));
  MORVID_TRY(read("SELECT count(*) FROM units", f.units));
  MORVID_TRY(read("SELECT count(*) FROM stock", f.stock_rows));
  MORVID_TRY(
      read("SELECT count(*) FROM flags WHERE kind = 'negative_stock'", f.negative_stock_flags));
  MORVID_TRY(
      read("SELECT count(*) FROM flags WHERE kind = 'serial_claimed_twice'", f.serial_conflicts));
  return Status::success();
}

Fallible<std::unique_ptr<sql::Connection>> cold_open(const std::string& path,
                                                     std::optional<std::int64_t> cache_kib,
                                                     SpikeFigures& f) {
  // The timer covers both reopening the database and the first query, so the figure is time to a
  // first answer on a new connection.
  const auto t0 = Clock::now();
  MORVID_TRY_INTO(auto db, spike_db::reopen(path, cache_kib));
  MORVID_TRY_INTO(sql::Statement * st, db->cached(kWhereIsSerial));
  st->reset();
  const std::string serial = workload::serial(0);
  st->bind_text(1, serial);
  MORVID_TRY(drain(st));
  f.cold_open_first_query_ms = seconds_since(t0) * 1000.0;
  return db;
}

// Empties every projection table and replays the whole log in one transaction, then requires the
// unit count to equal the one taken before rebuilding.
Status rebuild(sql::Connection& db, const DataKey& key, std::uint64_t units_before) {
  MORVID_TRY(db.exec("BEGIN"));
  for (const char* table : spike_db::kProjectionTables) {
    MORVID_TRY(db.exec(std::string("DELETE FROM ") + table));
  }
  MORVID_TRY_INTO(Projector projector, Projector::make(db));
  MORVID_TRY_INTO(sql::Statement * st, db.cached(kLogInOrder));
  st->reset();
  std::vector<std::uint8_t> plain;
  for (;;) {
    MORVID_TRY_INTO(const bool row, st->step());
    if (!row) break;
    // The stored seq is reused, so rebuilt history entries point at the same event rows.
    const std::int64_t seq = st->column_int(0);
    MORVID_TRY_INTO(const Envelope e, open_row(key, st, 1, plain));
    MORVID_TRY(projector.apply(e, seq));
  }
  st->reset();
  MORVID_TRY(projector.flush_history());
  MORVID_TRY(db.exec("COMMIT"));
  // Counted after COMMIT, so the rebuilt tables stay in place even when the counts differ.
  MORVID_TRY_INTO(const std::int64_t units_after, db.query_int("SELECT count(*) FROM units"));
  if (units_after < 0 || static_cast<std::uint64_t>(units_after) != units_before) {
    return Failure{"rebuild mismatch: " + std::to_string(units_after) + " units vs " +
                   std::to_string(units_before)};
  }
  return Status::success();
}

}  // namespace

Fallible<SpikeFigures> run_spike(const SpikeOptions& options) {
  if (options.count > kMaxSpikeEvents) {
    return Failure{"the event count " + std::to_string(options.count) +
                   " is more than the limit of " + std::to_string(kMaxSpikeEvents)};
  }
  MORVID_TRY_INTO(const std::string path, files::database_path(options.directory, kSpikeFileName));
  const std::optional<std::int64_t> cache_kib = spike_cache_kib(options.cache_kb_setting);

  SpikeFigures f;
  f.events = options.count;
  f.platform = options.platform;

  // Old files are cleared first so a previous run's database or write-ahead log cannot leak into
  // this one.
  files::remove_database_files(path);
  MORVID_TRY_INTO(auto db, spike_db::create(path, cache_kib));
  MORVID_TRY_INTO(const DataKey key, DataKey::generate());

  SealedLog log;
  auto t0 = Clock::now();
  MORVID_TRY(seal_all(key, options.count, log, f));
  f.seal_s = seconds_since(t0);

  t0 = Clock::now();
  MORVID_TRY(ingest(*db, options.count, log));
  f.ingest_s = seconds_since(t0);
  f.ingest_events_per_s = f.ingest_s > 0 ? static_cast<double>(options.count) / f.ingest_s : 0;
  // Frees the sealed buffer before the query phases.
  log = SealedLog();  // the log now lives in the database

  // A truncating checkpoint moves the log's pages into the main file, so db_bytes measures the
  // whole store.
  MORVID_TRY(db->exec("PRAGMA wal_checkpoint(TRUNCATE);"));
  f.db_bytes = files::database_bytes(path);

  MORVID_TRY_INTO(f.where_is_serial, where_is_serial(*db));
  MORVID_TRY(stock_questions(*db, f));
  MORVID_TRY(unit_histories(*db, key, options.count, f));
  MORVID_TRY(counts(*db, f));

  // The first connection is closed before cold_open, so the cold figure starts from a fresh
  // connection.
  db.reset();
  MORVID_TRY_INTO(db, cold_open(path, cache_kib, f));

  t0 = Clock::now();
  // f.units was filled by counts above and becomes rebuild's expected unit count.
  MORVID_TRY(rebuild(*db, key, f.units));
  f.rebuild_s = seconds_since(t0);

  MORVID_TRY(db->exec("PRAGMA wal_checkpoint(TRUNCATE); VACUUM;"));
  // In write-ahead mode VACUUM writes the compacted copy into the log; measured like db_bytes,
  // after a truncating checkpoint, the figure is the compacted size rather than twice it.
  MORVID_TRY(db->exec("PRAGMA wal_checkpoint(TRUNCATE);"));
  f.db_bytes_after_vacuum = files::database_bytes(path);
  // The process-wide peak, so it includes every phase above, sealing and ingest among them.
  f.peak_rss_mb = peak_rss_mib();

  db.reset();
  if (!options.keep_database) files::remove_database_files(path);
  return f;
}

}  // namespace morvid::core
