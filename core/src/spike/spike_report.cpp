// The benchmark's report text.
#include <exception>
#include <new>

#include "json_writer.hpp"
#include "morvid/core/spike.hpp"

namespace morvid::core {

namespace {

// Writes the figures of one measured query as a nested object.
json::Object latency_json(const Latency& l) {
  json::Object o;
  o.set("max_us", l.max_us).set("p50_us", l.p50_us).set("p99_us", l.p99_us).set("runs", l.runs);
  return o;
}

}  // namespace

// A failed outcome gives only the error text and ok false. A successful one gives ok true and a
// result object holding every figure. Its keys are set in alphabetical order, and the three
// latencies are nested through latency_json.
std::string spike_json(const Fallible<SpikeFigures>& outcome) {
  json::Object top;
  if (!outcome.ok()) {
    // The error is the only other key, so a reader checks ok before looking for result.
    top.set("error", std::string_view(outcome.error())).set("ok", false);
    return top.text();
  }
  const SpikeFigures& f = outcome.value();
  json::Object r;
  r.set("avg_plain_bytes", f.avg_plain_bytes)
      .set("avg_sealed_bytes", f.avg_sealed_bytes)
      .set("batch", f.batch)
      .set("cold_open_first_query_ms", f.cold_open_first_query_ms)
      .set("db_bytes", f.db_bytes)
      .set("db_bytes_after_vacuum", f.db_bytes_after_vacuum)
      .set("events", f.events)
      .set("ingest_events_per_s", f.ingest_events_per_s)
      .set("ingest_s", f.ingest_s)
      .set("negative_stock_flags", f.negative_stock_flags)
      .set("peak_rss_mb", f.peak_rss_mb)
      .set("platform", std::string_view(f.platform))
      .set("rebuild_s", f.rebuild_s)
      .set("seal_s", f.seal_s)
      .set("sealed_log_bytes", f.sealed_log_bytes)
      .set("serial_conflicts", f.serial_conflicts)
      .set("stock_by_location", latency_json(f.stock_by_location))
      .set("stock_by_location_avg_rows", f.stock_by_location_avg_rows)
      .set("stock_rows", f.stock_rows)
      .set("unit_history_avg_events", f.unit_history_avg_events)
      .set("unit_history_decrypted", latency_json(f.unit_history_decrypted))
      .set("units", f.units)
      .set("where_is_serial", latency_json(f.where_is_serial));
  top.set("ok", true).set("result", r);
  return top.text();
}

// Turns exceptions thrown during the run into the same failure report that a Failure from
// run_spike gets. bad_alloc is caught first and given a fixed text. Exceptions not derived from
// std::exception are not caught.
std::string spike_report(const SpikeOptions& options) {
  try {
    return spike_json(run_spike(options));
  } catch (const std::bad_alloc&) {
    return spike_json(Failure{"out of memory"});
  } catch (const std::exception& e) {
    return spike_json(Failure{e.what()});
  }
}

}  // namespace morvid::core
