// JSON reading and pretty writing throughput on a 10 MB SOP-like document.
#include <benchmark/benchmark.h>

#include "morvid/rules/json.hpp"
#include "sop_fixture.hpp"

namespace morvid {
namespace {

const Units& document_units() {
  // `10 << 20` is 10,485,760. The fixture is converted from UTF-8 once and kept for every
  // benchmark in this file.
  static const Units text = from_utf8(bench::sop_document(10 << 20));
  return text;
}

void BM_ParseJson10MB(benchmark::State& state) {
  const Units& text = document_units();
  // An untimed parse checks the fixture first, so a document that does not parse is reported as an
  // error.
  if (!parse_json(text).ok()) state.SkipWithError("the fixture does not parse");
  for (auto _ : state) {
    Result<JsVal> r = parse_json(text);
    benchmark::DoNotOptimize(r);
  }
  // `text.size()` counts UTF-16 units, so this figure is units per second and not UTF-8 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["utf16_units"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseJson10MB)->Unit(benchmark::kMillisecond);

void BM_StringifyPretty10MB(benchmark::State& state) {
  // The document is parsed once outside the loop, so only the writing is timed.
  JsVal v = parse_json(document_units()).value();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = stringify_pretty(v);
    // Every pass writes the same value, so the size from the last pass stands for all of them.
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_StringifyPretty10MB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvid
