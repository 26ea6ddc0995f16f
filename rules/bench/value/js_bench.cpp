// Throughput of the text routines on the texts this domain holds (mostly ASCII titles and step
// instructions, some accented, Greek and Cyrillic, now and then emoji) and of number formatting.
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "value/js.hpp"

namespace {

using morvid::Units;

// Appends whole copies of `piece` until the text is long enough, then truncates the last copy, so
// the result always holds exactly `units` code units.
Units repeat_to(std::u16string_view piece, std::size_t units) {
  Units s;
  while (s.size() < units) s += piece;
  s.resize(units);
  return s;
}

// The function-local static is built on the first call only and then shared by every benchmark
// that uses it, so building 65,536 units never falls inside a timed loop.
const Units& ascii_text() {
  static const Units s =
      repeat_to(u"Open the Settings panel, choose NETWORK and press Save (Step 12). ", 64 * 1024);
  return s;
}

const Units& mixed_text() {
  static const Units s = repeat_to(
      u"Überprüfen Sie die Einstellungen. ΟΔΗΓΙΕΣ ΧΡΗΣΗΣ: Ανοίξτε το ΜΕΝΟΥ. Откройте МЕНЮ "
      u"настроек. İstanbul ofisi için ADIMLAR 😀 done. ",
      64 * 1024);
  return s;
}

void BM_ToLowerAscii(benchmark::State& state) {
  const Units& s = ascii_text();
  for (auto _ : state) benchmark::DoNotOptimize(morvid::to_lower(s));
  // Each UTF-16 unit is two bytes, so a 65,536-unit text counts as 131,072 bytes per iteration.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size() * 2));
}
BENCHMARK(BM_ToLowerAscii);

void BM_ToLowerMixed(benchmark::State& state) {
  const Units& s = mixed_text();
  for (auto _ : state) benchmark::DoNotOptimize(morvid::to_lower(s));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size() * 2));
}
BENCHMARK(BM_ToLowerMixed);

// Short texts: the per-call cost, which dominates for names and keys.
void BM_ToLowerShortName(benchmark::State& state) {
  // Built once outside the loop, so only `to_lower` itself is timed; its 23 units count as 46
  // bytes per call.
  const Units s = u"Quarterly Safety Review";
  for (auto _ : state) benchmark::DoNotOptimize(morvid::to_lower(s));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size() * 2));
}
BENCHMARK(BM_ToLowerShortName);

void BM_JsonQuoteMixed(benchmark::State& state) {
  const Units& s = mixed_text();
  // Declared outside the loop and cleared each pass, so later iterations reuse its buffer instead
  // of growing it again.
  std::string out;
  for (auto _ : state) {
    out.clear();
    morvid::json_quote(s, out);
    benchmark::DoNotOptimize(out.data());
  }
  // Counted from the input's UTF-16 size, not from the length of the quoted output.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size() * 2));
}
BENCHMARK(BM_JsonQuoteMixed);

std::vector<double> numbers(bool integers) {
  // A fixed seed makes every run format the same 4,096 numbers.
  std::mt19937_64 gen(7);
  std::vector<double> v(4096);
  for (double& x : v) {
    if (integers) {
      // Integers from 0 to 99,999.
      x = static_cast<double>(gen() % 100000);
    } else {
      // Random bit patterns give any double, including negatives, infinities and subnormals; NaN
      // patterns are drawn again.
      do x = std::bit_cast<double>(gen());
      while (std::isnan(x));
    }
  }
  return v;
}

void BM_NumToStringRandomBits(benchmark::State& state) {
  const std::vector<double> v = numbers(false);
  std::size_t i = 0;
  // Masking with 4095 cycles through the 4,096 values, because 4,096 is a power of two.
  for (auto _ : state) benchmark::DoNotOptimize(morvid::num_to_string(v[i++ & 4095]));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_NumToStringRandomBits);

void BM_NumToStringSmallIntegers(benchmark::State& state) {
  const std::vector<double> v = numbers(true);
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(morvid::num_to_string(v[i++ & 4095]));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_NumToStringSmallIntegers);

}  // namespace
