// The ZIP reader: reading the central directory of many-entry archives, reading a stored
// package of frames, and inflating a large text entry (against plain zlib on the same stream).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../tests/formats/zip_builder.hpp"
#include "formats/inflate.hpp"
#include "formats/zip_limits.hpp"
#include "formats/zip_read.hpp"

namespace {

using morvid::zip::Bytes;
using morvid::ziptest::Buf;
using morvid::ziptest::ZEntry;

// One xorshift step on the caller's state, so the same seed gives the same sequence on every run;
// a zero state would stay zero, and every seed used here is nonzero.
std::uint32_t next(std::uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

// Deterministic text from seed 42: 4,000 random words of 2 to 10 letters (2 + 0..8), joined by a
// space or, for about one pick in eleven, ".\n".
std::string words(std::size_t n) {
  std::uint32_t s = 42;
  std::vector<std::string> vocab;
  for (int i = 0; i < 4000; ++i) {
    std::string w;
    for (std::uint32_t j = 0, len = 2 + next(s) % 9; j < len; ++j)
      w.push_back(static_cast<char>('a' + next(s) % 26));
    vocab.push_back(w);
  }
  std::string out;
  // The last append can overshoot n by at most one word of 10 letters plus ".\n", so n + 16 covers
  // it before resize trims to exactly n.
  out.reserve(n + 16);
  while (out.size() < n) out += vocab[next(s) % vocab.size()] + (next(s) % 11 ? " " : ".\n");
  out.resize(n);
  return out;
}

// Each xorshift value fills four bytes, low byte first; if n is not a multiple of 4 the last 1 to
// 3 bytes stay zero (65,536 is, so frames are fully random).
std::string noise(std::size_t n, std::uint32_t seed) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i + 4 <= n; i += 4) {
    const std::uint32_t v = next(seed);
    for (int k = 0; k < 4; ++k) out[i + k] = static_cast<char>(v >> (8 * k));
  }
  return out;
}

// Wraps the archive's data pointer and size as Bytes, so the archive must outlive what load
// returns.
Bytes view(const Buf& b) {
  return Bytes(b.data(), b.size());
}

// Central directory of N small entries (names like the frames of a package); 65,535 entries
// take the zip64 end records.
void BM_ZipLoadCentralDirectory(benchmark::State& state) {
  std::vector<ZEntry> entries;
  for (int i = 0; i < state.range(0); ++i)
    entries.emplace_back("frames/frame-" + std::to_string(i) + ".png", "x", 0);
  morvid::ziptest::ZOpts opts;
  // The classic end record counts entries in 16 bits, so 65,535 (0xFFFF) and more need the zip64
  // end records.
  if (state.range(0) >= 0xFFFF) opts.zip64 = morvid::ziptest::Zip64{};
  const Buf archive = morvid::ziptest::build_zip(entries, opts);
  // One read before timing, so an archive the reader rejects is reported instead of timed.
  if (!morvid::zip::load(view(archive))) state.SkipWithError("archive not read");
  for (auto _ : state) {
    auto z = morvid::zip::load(view(archive));
    benchmark::DoNotOptimize(z);
  }
  // Items are directory entries, so the two sizes compare per entry.
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(archive.size()));
}
BENCHMARK(BM_ZipLoadCentralDirectory)->Arg(2000)->Arg(65535)->Unit(benchmark::kMicrosecond);

// A package of 2,000 stored frames of 64 KiB (125 MiB): load, then every entry's bytes.
void BM_ZipReadStoredPackage(benchmark::State& state) {
  std::vector<ZEntry> entries;
  entries.emplace_back("manifest.json", words(200000));
  for (int i = 0; i < 2000; ++i)
    entries.emplace_back("frames/" + std::to_string(i) + ".png", noise(65536, 7 + i), 0);
  const Buf archive = morvid::ziptest::build_zip(entries);
  // Held outside the loop: after it, out is the last pass's total, which times iterations gives
  // the bytes reported.
  std::int64_t out = 0;
  for (auto _ : state) {
    auto z = morvid::zip::load(view(archive));
    // A fresh package budget each pass, so one pass's use of it does not carry into the next.
    std::int64_t budget = morvid::zip::kPackageLimits.total_bytes;
    out = 0;
    for (const auto& [name, e] : z.value().files) {
      auto bytes = morvid::zip::inflate_entry(
          e, morvid::zip::entry_limit(morvid::zip::kPackageLimits, name), &budget);
      out += static_cast<std::int64_t>(bytes.value().size());
    }
  }
  state.SetBytesProcessed(state.iterations() * out);
}
BENCHMARK(BM_ZipReadStoredPackage)->Unit(benchmark::kMillisecond);

struct TextEntry {
  // Fields initialise in declaration order: text (32 << 20 = 33,554,432 bytes) must come before
  // packed, which deflates it.
  std::string text = words(32 << 20);
  std::string packed = morvid::ziptest::deflate_raw(text);
};
const TextEntry& text_entry() {
  // Built once on first use and shared by both inflate benchmarks, so neither times the 32 MiB
  // build.
  static const TextEntry t;
  return t;
}

// One deflated 32 MiB text entry through inflate_entry.
void BM_ZipInflateLargeEntry(benchmark::State& state) {
  const TextEntry& t = text_entry();
  morvid::zip::Entry e;
  e.has_data = e.deflate = true;
  e.size = static_cast<std::int64_t>(t.text.size());
  // Points into the static packed string, which lives for the whole run.
  e.data = Bytes(reinterpret_cast<const std::uint8_t*>(t.packed.data()), t.packed.size());
  for (auto _ : state) {
    auto bytes = morvid::zip::inflate_entry(e, morvid::zip::kPackageLimits.entry_bytes);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(state.iterations() * e.size);
}
BENCHMARK(BM_ZipInflateLargeEntry)->Unit(benchmark::kMillisecond);

// The same stream through zlib alone into a ready buffer: the floor for the entry above.
void BM_ZlibInflateRawBaseline(benchmark::State& state) {
  const TextEntry& t = text_entry();
  // Sized once to the exact inflated length, so zlib writes straight into it with no growth: the
  // floor.
  std::vector<std::uint8_t> out(t.text.size());
  for (auto _ : state) {
    z_stream zs{};
    // Negative window bits select raw deflate with no zlib header, matching deflate_raw.
    inflateInit2(&zs, -MAX_WBITS);
    // zlib's next_in is non-const, hence the cast; zlib only reads through it.
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(t.packed.data()));
    zs.avail_in = static_cast<uInt>(t.packed.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    // Whole input and a big enough output, so one Z_FINISH call inflates the lot.
    benchmark::DoNotOptimize(inflate(&zs, Z_FINISH));
    inflateEnd(&zs);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(t.text.size()));
}
BENCHMARK(BM_ZlibInflateRawBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
