// The step-machine driver on a long conversation: a machine that asks 200 times, driven from an
// empty trace to its end as the host drives it (every call replays the whole trace so far).
// The bridge's share of the same conversation is measured by bench/node/machine-bench.js.
#include <benchmark/benchmark.h>

#include <string>

#include "dispatch/machine.hpp"

namespace morvid {
namespace {

constexpr int kAsks = 200;

JsVal write_args(int i) {
  return obj({{"path", JsVal::ascii("frames/" + std::to_string(i) + ".png")},
              {"index", JsVal::number(i)},
              {"overwrite", JsVal::boolean(false)}});
}

// Asks "write" for each of 200 frames.
JsVal two_hundred_writes(const JsVal& /*input*/, Io& io) {
  double written = 0;
  for (int i = 0; i < kAsks; ++i) {
    JsVal answer = io.ask("write", write_args(i));
    if (is_string_eq(answer, "ok") || is_string_eq(get(answer, "status"), "ok")) ++written;
  }
  return obj({{"end", JsVal::ascii("written")}, {"count", JsVal::number(written)}});
}

// Alternate answers are status objects, as many machines receive.
JsVal answer_for(int i) {
  if (i % 2 == 0) return JsVal::ascii("ok");
  return obj({{"status", JsVal::ascii("ok")},
              {"id", JsVal::ascii("doc-" + std::to_string(i))},
              {"updated_at", JsVal::ascii("2024-01-01T00:00:00.000Z")}});
}

JsVal trace_entry(JsVal request, int i) {
  request.as_object().push_back({ascii_units("o"), answer_for(i)});
  return request;
}

// One whole conversation from an empty trace; returns the number of calls. With `copy_only`
// it makes just the per-call copies of the growing trace (what the host's conversion hands
// over each time), to subtract from the full figure.
int converse(bool copy_only) {
  Array trace;
  for (int i = 0;; ++i) {
    JsVal given = JsVal::array(trace);
    if (copy_only) {
      benchmark::DoNotOptimize(given);
      if (i == kAsks) return i + 1;
      trace.push_back(trace_entry(request_object("write", write_args(i)), i));
      continue;
    }
    Args args({JsVal(), std::move(given)});
    JsVal out = machine_next<two_hundred_writes>(args).value();
    if (!get(out, "done").is_undefined()) return i + 1;
    trace.push_back(trace_entry(std::move(*find(out, "next")), i));
  }
}

void BM_Conversation200(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(converse(false));
}
BENCHMARK(BM_Conversation200)->Unit(benchmark::kMillisecond);

void BM_Conversation200TraceCopiesOnly(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(converse(true));
}
BENCHMARK(BM_Conversation200TraceCopiesOnly)->Unit(benchmark::kMillisecond);

// One replay of the finished 200-entry trace.
void BM_Replay200(benchmark::State& state) {
  Array trace;
  for (int i = 0; i < kAsks; ++i)
    trace.push_back(trace_entry(request_object("write", write_args(i)), i));
  for (auto _ : state) {
    Args args({JsVal(), JsVal::array(trace)});
    benchmark::DoNotOptimize(machine_replay<two_hundred_writes>(args));
  }
}
BENCHMARK(BM_Replay200)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvid
