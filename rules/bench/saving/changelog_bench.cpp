// Change texts between two long versions through the dispatcher, as rulesCall runs them once the
// bridge has converted the arguments: the step lists are read by the step-list reader, aligned,
// paired and written out. The argument copies that each call consumes are made outside the timing.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "morvid/rules/call.hpp"
#include "morvid/rules/json.hpp"

namespace morvid {
namespace {

JsVal text(const std::string& s) {
  return JsVal::utf8(s);
}

// A host step object with texts of realistic length.
JsVal step(const std::string& id, const std::string& ins, const std::string& notes, double num) {
  return obj({{"o", JsVal::boolean(true)},
              {"id", text(id)},
              {"ins", text(ins)},
              {"not", text(notes)},
              {"cap", text("Screenshot of " + id)},
              {"insC", text(ins)},
              {"notC", text(notes)},
              {"num", JsVal::number(num)},
              {"img", JsVal::boolean(true)}});
}

std::string instruction(int i) {
  return "Open the Settings panel, choose NETWORK and press Save (step " + std::to_string(i) +
         "); wait until the indicator turns green.";
}

// Two versions of n steps: the new one has about 2% of the steps edited, 0.5% removed, 0.5%
// inserted, 0.5% replaced in place and a few moved, scattered over the list.
struct Versions {
  JsVal olds, news;
};

Versions scattered(int n, unsigned seed) {
  std::mt19937 rng(seed);
  Array a, b;
  for (int i = 0; i < n; ++i)
    a.push_back(step("s" + std::to_string(i), instruction(i), "Keep the guard closed.", i + 1));
  std::vector<JsVal> moved;
  for (int i = 0; i < n; ++i) {
    const unsigned r = rng() % 1000;
    const std::string id = "s" + std::to_string(i);
    if (r < 5) continue;  // removed
    if (r < 10) {         // replaced in place
      b.push_back(step("r" + std::to_string(i), "Replacement " + instruction(i), "", 0));
      continue;
    }
    if (r < 15) b.push_back(step("n" + std::to_string(i), "Inserted " + instruction(i), "", 0));
    if (r < 17) {  // moved further down
      moved.push_back(step(id, instruction(i), "Keep the guard closed.", 0));
      continue;
    }
    const bool edit = r < 37;
    b.push_back(step(id, edit ? instruction(i) + " Then log out." : instruction(i),
                     "Keep the guard closed.", 0));
    if (!moved.empty() && r > 990) {
      b.push_back(std::move(moved.back()));
      moved.pop_back();
    }
  }
  for (JsVal& m : moved) b.push_back(std::move(m));
  // Display numbers follow the new order, as the host writes them.
  for (std::size_t k = 0; k < b.size(); ++k) *find(b[k], "num") = JsVal::number(double(k + 1));
  return {JsVal::array(std::move(a)), JsVal::array(std::move(b))};
}

// Runs `rule` over copies of the two lists, the copies made outside the timing.
void run_rule(benchmark::State& state, const char* rule, const Versions& v) {
  {
    Result<JsVal> probe = call(rule, {v.olds, v.news});
    if (!probe.ok()) state.SkipWithError("the rule refused the fixture");
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<JsVal> args{v.olds, v.news};
    state.ResumeTiming();
    Result<JsVal> r = call(rule, std::move(args));
    benchmark::DoNotOptimize(r);
    state.PauseTiming();
    { Result<JsVal> dispose = std::move(r); }  // freeing the result is not the rule's time
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
}

const Versions& fixture(int n) {
  static std::vector<std::pair<int, Versions>> cache;
  for (auto& [k, v] : cache)
    if (k == n) return v;
  cache.emplace_back(n, scattered(n, 20240301u + static_cast<unsigned>(n)));
  return cache.back().second;
}

void BM_RevisionChangeText(benchmark::State& state) {
  run_rule(state, "buildRevisionChangeText", fixture(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_RevisionChangeText)
    ->RangeMultiplier(2)
    ->Range(500, 8000)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

void BM_StructuralChangelog(benchmark::State& state) {
  run_rule(state, "generateStructuralChangelog", fixture(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_StructuralChangelog)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_ChangeAnchorText(benchmark::State& state) {
  run_rule(state, "renderChangeAnchorText", fixture(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_ChangeAnchorText)->Arg(5000)->Unit(benchmark::kMillisecond);

// Every step replaced: the pairing of removed and added steps carries the whole load.
void BM_EverythingReplaced(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  static std::vector<std::pair<int, Versions>> cache;
  const Versions* v = nullptr;
  for (auto& [k, w] : cache)
    if (k == n) v = &w;
  if (!v) {
    Array a, b;
    for (int i = 0; i < n; ++i) {
      a.push_back(step("a" + std::to_string(i), instruction(i), "", i + 1));
      b.push_back(step("b" + std::to_string(i), "New " + instruction(i), "", n - i));
    }
    cache.emplace_back(n, Versions{JsVal::array(std::move(a)), JsVal::array(std::move(b))});
    v = &cache.back().second;
  }
  run_rule(state, "buildRevisionChangeText", *v);
}
BENCHMARK(BM_EverythingReplaced)
    ->RangeMultiplier(2)
    ->Range(500, 8000)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// The step lists handed over as JSON text, as the host may pass them: reading included.
void BM_RevisionChangeTextFromJson(benchmark::State& state) {
  const Versions& v = fixture(static_cast<int>(state.range(0)));
  Versions text_args{JsVal::utf8(stringify_pretty(v.olds)), JsVal::utf8(stringify_pretty(v.news))};
  run_rule(state, "buildRevisionChangeText", text_args);
}
BENCHMARK(BM_RevisionChangeTextFromJson)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvid
