// The store benchmark ("spike"): seals and stores a generated inventory log, answers typical
// questions against its projections, rebuilds them from the log and reports what it measured.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morvid/core/fallible.hpp"

namespace morvid::core {

inline constexpr std::string_view kSpikeFileName = "morvid-e0-spike.sqlite";
inline constexpr std::string_view kSpikeCacheVariable = "MORVID_SPIKE_CACHE_KB";
inline constexpr std::uint64_t kSpikeBatch = 10'000;
// The largest event count a run accepts. The sealed log is held in memory between sealing and
// ingest (about 120 bytes an event), so this bounds the run to roughly a gibibyte.
inline constexpr std::uint64_t kMaxSpikeEvents = 10'000'000;

struct SpikeOptions {
  std::string directory;
  std::uint64_t count = 0;
  std::string platform;
  // The value of MORVID_SPIKE_CACHE_KB, if set (read by the caller, on the caller's thread).
  std::optional<std::string> cache_kb_setting;
  // Leave the database in place after a successful run (tests); the host never asks for it.
  bool keep_database = false;
};

// A latency summary in microseconds. With no samples every figure is 0.
struct Latency {
  std::uint64_t runs = 0;
  std::uint64_t p50_us = 0;
  std::uint64_t p99_us = 0;
  std::uint64_t max_us = 0;
  friend bool operator==(const Latency&, const Latency&) = default;
};

struct SpikeFigures {
  std::uint64_t events = 0;
  std::uint64_t batch = kSpikeBatch;
  double seal_s = 0;
  double ingest_s = 0;
  double ingest_events_per_s = 0;  // 0 when nothing was ingested
  double avg_plain_bytes = 0;      // means of nothing are 0
  double avg_sealed_bytes = 0;
  std::uint64_t db_bytes = 0;
  std::uint64_t db_bytes_after_vacuum = 0;
  std::uint64_t sealed_log_bytes = 0;
  std::uint64_t units = 0;
  std::uint64_t stock_rows = 0;
  std::uint64_t negative_stock_flags = 0;
  std::uint64_t serial_conflicts = 0;
  Latency where_is_serial;
  Latency stock_by_location;
  double stock_by_location_avg_rows = 0;
  Latency unit_history_decrypted;
  double unit_history_avg_events = 0;
  double cold_open_first_query_ms = 0;
  double rebuild_s = 0;
  double peak_rss_mb = 0;
  std::string platform;
};

// The page cache, in KiB, that MORVID_SPIKE_CACHE_KB asks for: a decimal integer from 1 to
// 2,147,483,647 with an optional "+" sign. Anything else (absent, empty, blanks, letters, zero,
// negative, out of range) leaves the default of 8,192 KiB and gives nothing here.
std::optional<std::int64_t> spike_cache_kib(const std::optional<std::string>& setting);

// Runs the benchmark on "<directory>/morvid-e0-spike.sqlite". Any failure (a count above
// kMaxSpikeEvents, SQLite, random source, sealing, opening, decoding, rebuild mismatch) ends the
// run with its message and leaves the database file in place; a successful run deletes it and
// its side files unless asked to keep them.
Fallible<SpikeFigures> run_spike(const SpikeOptions& options);

// The report: compact JSON with keys in ascending byte order at every level,
// {"ok":true,"result":{...}} or {"error":message,"ok":false}.
std::string spike_json(const Fallible<SpikeFigures>& outcome);

// run_spike and spike_json together; never throws.
std::string spike_report(const SpikeOptions& options);

}  // namespace morvid::core
