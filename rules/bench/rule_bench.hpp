// Times one rule call through the dispatcher, as the bridge makes it: copying the arguments in
// and disposing of the result stay outside the timing.
#pragma once

#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

#include "morvid/rules/call.hpp"
#include "morvid/rules/val.hpp"

namespace morvid::bench {

// Skips with an error when the rule refuses the arguments.
inline void run_rule(benchmark::State& state, const char* rule, const std::vector<JsVal>& args) {
  {
    Result<JsVal> probe = call(rule, args);
    if (!probe.ok()) state.SkipWithError("the rule refused the fixture");
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<JsVal> copy = args;
    state.ResumeTiming();
    Result<JsVal> r = call(rule, std::move(copy));
    benchmark::DoNotOptimize(r);
    state.PauseTiming();
    { Result<JsVal> dispose = std::move(r); }
    state.ResumeTiming();
  }
}

}  // namespace morvid::bench
