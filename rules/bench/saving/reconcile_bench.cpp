// One replay of a finished reconcile plan over N siblings, each with an identical archived copy
// (2N + 1 requests), whose lineage record chains N nodes parent to parent, so that the ancestry
// walk is N steps long. The replay must stay linear in N: the walk looks ids up in an index
// rather than scanning the nodes at every step.
#include <benchmark/benchmark.h>

#include <string>

#include "dispatch/machine.hpp"
#include "saving/reconcile.hpp"

namespace morvid {
namespace {

JsVal id(std::int64_t i) {
  return JsVal::ascii("n" + std::to_string(i));
}

JsVal entry(const char* kind, JsVal args, JsVal answer) {
  JsVal e = obj({{"k", JsVal::ascii(kind)}});
  if (!args.is_undefined()) e.as_object().push_back({ascii_units("a"), std::move(args)});
  e.as_object().push_back({ascii_units("o"), std::move(answer)});
  return e;
}

Array plan_trace(std::int64_t n) {
  Array nodes;
  for (std::int64_t i = 0; i < n; ++i)
    nodes.push_back(obj({{"id", id(i)}, {"parent", i == 0 ? JsVal::null() : id(i - 1)}}));
  Array trace;
  trace.push_back(entry("read", JsVal(),
                        obj({{"lineageId", JsVal::ascii("L1")},
                             {"current", obj({{"id", JsVal::ascii("cur")}, {"parent", id(n - 1)}})},
                             {"nodes", JsVal::array(std::move(nodes))}})));
  for (std::int64_t i = 0; i < n; ++i) {
    trace.push_back(entry("sibling", JsVal::number(static_cast<double>(i)),
                          obj({{"id", id(i)}, {"archived", obj({{"id", id(i)}})}})));
    trace.push_back(entry("digests", id(i), JsVal::ascii("same")));
  }
  return trace;
}

void BM_ReconcilePlanReplay(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  const Array trace = plan_trace(n);
  const JsVal input = obj({{"siblings", JsVal::number(static_cast<double>(n))}});
  for (auto _ : state) {
    // The replay consumes its trace; the copy it is handed is made outside the timing.
    state.PauseTiming();
    Array copy = trace;
    state.ResumeTiming();
    MachineRun run = run_machine(std::move(copy), [&](Io& io) { return reconcile_plan(input, io); });
    if (run.status != MachineRun::Status::Done) state.SkipWithError("the plan did not finish");
    benchmark::DoNotOptimize(run);
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_ReconcilePlanReplay)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
}  // namespace morvid
