// Import readers against the engine's JSON reader, peers measured in the same run:
//  - the JSON reader on a 64 MiB text, the peer of the XML reader's 64 MiB part of empty
//    elements (xml_bench.cpp). The JSON reader's value limit makes that text mostly long
//    strings; the reader on tiny values is measured too, for a per-value comparison;
//  - the PDF replay of a 2,000-page trace, and the JSON read of that trace's text.
#include <benchmark/benchmark.h>

#include <string>

#include "import/pdf.hpp"
#include "morvid/rules/json.hpp"

namespace morvid {
namespace {

constexpr std::size_t kPartBytes = 64u << 20;

// About 64 MiB of JSON within the reader's value limit: records with long texts.
const std::string& json_text() {
  static const std::string text = [] {
    std::string blob;
    while (blob.size() < 6000) blob += "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJ Keep the guard closed; ";
    std::string s = "{\"steps\":[";
    for (std::size_t i = 0; s.size() < kPartBytes - 8000; ++i) {
      if (i) s += ",";
      const std::string n = std::to_string(i);
      s += "{\"id\":\"step-" + n + "\",\"index\":" + n + ",\"text\":\"" + blob +
           "\",\"frame\":{\"w\":1440,\"h\":900},\"tags\":[\"a\",\"b\"]}";
    }
    s += "]}";
    while (s.size() < kPartBytes) s += ' ';
    return s;
  }();
  return text;
}

void BM_JsonRead64MiB(benchmark::State& state) {
  const Units units = from_utf8(json_text());
  if (!parse_json(units).ok()) state.SkipWithError("the JSON text does not parse");
  for (auto _ : state) {
    Result<JsVal> r = parse_json(units);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * units.size()));
}
BENCHMARK(BM_JsonRead64MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

// For scale: the JSON reader on as many tiny values as it accepts (199,999 empty Objects), the
// closest JSON text to a part of empty elements.
void BM_JsonReadEmptyObjects(benchmark::State& state) {
  std::string s = "[{}";
  for (int i = 1; i < 199998; ++i) s += ",{}";
  s += "]";
  const Units units = from_utf8(s);
  if (!parse_json(units).ok()) state.SkipWithError("the JSON text does not parse");
  for (auto _ : state) {
    Result<JsVal> r = parse_json(units);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * units.size()));
  state.counters["values"] = 199999;
}
BENCHMARK(BM_JsonReadEmptyObjects)->Unit(benchmark::kMillisecond);

// A 2,000-page trace: page texts, 79 kept pictures on the first pages, then on every page an
// inline picture without pixel data and a shared picture that encodes to nothing, so that the
// document never reaches the caps and every page's operations are replayed.
const Units& trace_text() {
  static const Units text = [] {
    std::string s = "{\"pages\":[";
    for (int p = 0; p < 2000; ++p) {
      if (p) s += ",";
      s += "{\"t\":[";
      for (int i = 0; i < 12; ++i) s += std::string(i ? "," : "") + "\"Step " + std::to_string(p) + " item  " + std::to_string(i) + "\"";
      s += "],\"o\":[";
      if (p < 79)
        s += "{\"p\":true,\"x\":true,\"m\":{\"d\":true,\"w\":4401,\"h\":1000,\"l\":13203000,\"k\":2},"
             "\"e\":{\"d\":[1467,333],\"n\":90000}},";
      s += "{\"p\":true,\"x\":true,\"m\":{\"d\":false,\"w\":10,\"h\":10,\"l\":0,\"k\":1},\"e\":{}},";
      s += p == 0 ? "{\"p\":true,\"n\":\"img_shared\",\"m\":{\"d\":true,\"w\":10,\"h\":10,\"l\":300,\"k\":2},"
                    "\"e\":{\"d\":[10,10],\"n\":0}}"
                  : "{\"p\":1,\"n\":\"img_shared\",\"c\":1}";
      s += "]}";
    }
    s += "]}";
    return from_utf8(s);
  }();
  return text;
}

void BM_ReplayTrace2000Pages(benchmark::State& state) {
  const JsVal trace = parse_json(trace_text()).value();
  Result<import::Pdf> check = import::replay(trace);
  if (!check.ok() || check.value().elements.size() != 2079) state.SkipWithError("unexpected replay");
  for (auto _ : state) {
    Result<import::Pdf> r = import::replay(trace);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * trace_text().size()));
}
BENCHMARK(BM_ReplayTrace2000Pages)->Unit(benchmark::kMillisecond);

void BM_JsonReadTrace2000Pages(benchmark::State& state) {
  const Units& text = trace_text();
  for (auto _ : state) {
    Result<JsVal> r = parse_json(text);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonReadTrace2000Pages)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvid
