// The package comparisons on a sealed package of 2,000 entries (1,999 deflated frames of 76 KiB,
// about 150 MiB inflated, and the manifest): the open comparison against plain zlib inflating the same entries, and the seal
// comparison of the document against the open comparison of its package.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../tests/formats/zip_builder.hpp"
#include "morvid/rules/compare.hpp"
#include "morvid/rules/json.hpp"
#include "package/open.hpp"
#include "package/seal.hpp"
#include "formats/zip_read.hpp"

namespace {

using morvid::Units;
using morvid::ziptest::Buf;
using morvid::ziptest::ZEntry;

constexpr int kFrames = 1999;  // with the manifest, the most entries a package may hold
constexpr std::size_t kFrameBytes = 76 * 1024;

// One xorshift step, which updates s in place and returns the new value. A state of zero would
// stay zero, so the seeds used here are nonzero: 42 for the vocabulary and seed * constant + 1 per
// frame.
std::uint32_t next(std::uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

// Text that deflates about four to one, different for each frame.
std::string frame_text(std::uint32_t seed) {
  // The vocabulary is built once from a fixed seed, so every frame draws on the same 4000 words of
  // 2 to 10 lowercase letters.
  static const std::vector<std::string> vocab = [] {
    std::uint32_t s = 42;
    std::vector<std::string> v;
    for (int i = 0; i < 4000; ++i) {
      std::string w;
      for (std::uint32_t j = 0, len = 2 + next(s) % 9; j < len; ++j)
        w.push_back(static_cast<char>('a' + next(s) % 26));
      v.push_back(w);
    }
    return v;
  }();
  std::uint32_t s = seed * 2654435761u + 1;
  std::string out;
  out.reserve(kFrameBytes + 16);
  while (out.size() < kFrameBytes) out += vocab[next(s) % vocab.size()] + (next(s) % 11 ? " " : ".\n");
  // Truncating the overshoot makes every frame exactly kFrameBytes long, the size of the output
  // buffer the zlib floor gives each frame.
  out.resize(kFrameBytes);
  return out;
}

// The sealed package with everything both comparisons are given.
struct Fixture {
  Units doc;
  std::vector<morvid::SealTraceItem> trace;
  morvid::SealWant seal_want;
  Buf package;
  morvid::OpenWant open_want;
  std::vector<std::string> packed;  // each frame's deflate stream
  std::int64_t inflated = 0;

  Fixture() {
    // Each step's frame_path /src/i.png matches trace item i below.
    std::string text = "{\"title\":\"Bench\",\"steps\":[";
    for (int i = 0; i < kFrames; ++i) {
      const std::string n = std::to_string(i);
      text += (i ? "," : "") + std::string(R"({"id":"s)") + n +
              R"(","instruction":"Click the button","frame_path":"/src/)" + n + R"(.png"})";
      trace.push_back({morvid::from_utf8("/src/" + n + ".png"), true,
                       morvid::from_utf8("/src/" + n + ".png"), morvid::ascii_units("shot.png"), {}});
    }
    doc = morvid::from_utf8(text + "]}");

    // The seal the host would make, then its package.
    morvid::JsVal value = morvid::parse_json(doc).value();
    // The replay answers the i-th lookup with the i-th trace item, whatever path it is asked for,
    // so it relies on seal_plan asking in step order.
    struct Replay : morvid::pkg::FrameSource {
      const std::vector<morvid::SealTraceItem>* t;
      std::size_t i = 0;
      morvid::pkg::FrameAnswer look_up(morvid::UnitsView) override {
        const auto& item = (*t)[i++];
        return morvid::pkg::FrameFound{item.source_path, item.file_name};
      }
    } replay;
    replay.t = &trace;
    // The fixture assumes the seal plan succeeds; the expected seal is taken directly from the
    // plan.
    morvid::pkg::SealPlan plan = morvid::pkg::seal_plan(value, replay).value();
    seal_want = {plan.manifest, plan.frames, plan.dropped};

    ZEntry dir("frames/", "", 0);
    dir.external = (040755u << 16) | 0x10;
    std::vector<ZEntry> entries = {dir};
    for (int i = 0; i < kFrames; ++i) {
      // Frame i takes the archive name the plan gave it, and its contents come from frame_text(i).
      ZEntry e(morvid::to_utf8(plan.frames[static_cast<std::size_t>(i)].first), frame_text(i), 8);
      e.raw = morvid::ziptest::deflate_raw(e.data, 1);
      // The raw stream placed in the package is also kept in packed, so the zlib floor inflates
      // exactly the package's own bytes.
      packed.push_back(*e.raw);
      inflated += static_cast<std::int64_t>(e.data.size());
      entries.push_back(std::move(e));
    }
    entries.emplace_back("manifest.json", morvid::to_utf8(plan.manifest));
    package = morvid::ziptest::build_zip(entries);

    // The package is opened once, here, to form the expected result; the workdir flag and the /w
    // root match the false and u"/w" that BM_PackageCompareOpen passes.
    const auto dir_path = morvid::pkg::WorkDir::make(false, u"/w").value();
    auto opened = morvid::pkg::open_plan(morvid::zip::Bytes(package.data(), package.size()),
                                         dir_path, morvid::zip::kPackageLimits)
                      .value();
    morvid::Opened want;
    for (const auto& f : opened.files) want.files.push_back({f.rel, {f.bytes.begin(), f.bytes.end()}});
    want.manifest = morvid::from_utf8(morvid::stringify_pretty(opened.manifest));
    open_want = std::move(want);
  }
};

const Fixture& fixture() {
  // The fixture is built once on first use and shared by all three benchmarks, so building it
  // stays outside every timing.
  static const Fixture f;
  return f;
}

morvid::PackageBytes bytes(const Buf& b) {
  return morvid::PackageBytes(b.data(), b.size());
}

void BM_PackageCompareOpen(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    morvid::Verdict v = morvid::compare_open(bytes(f.package), false, u"/w", f.open_want);
    if (v.kind != morvid::Verdict::Kind::Agree) state.SkipWithError("no agreement");
    benchmark::DoNotOptimize(v);
  }
  // All three benchmarks report the same inflated byte count, so their throughputs can be compared
  // directly.
  state.SetBytesProcessed(state.iterations() * f.inflated);
}
BENCHMARK(BM_PackageCompareOpen)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: zlib alone inflating every frame into a buffer of the right size.
void BM_PackageZlibInflateFrames(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    for (const std::string& p : f.packed) {
      std::vector<std::uint8_t> out(kFrameBytes);
      z_stream zs{};
      // Negative window bits select raw deflate with no zlib header, the form the packed streams
      // are in.
      inflateInit2(&zs, -MAX_WBITS);
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p.data()));
      zs.avail_in = static_cast<uInt>(p.size());
      zs.next_out = out.data();
      zs.avail_out = static_cast<uInt>(out.size());
      // One Z_FINISH call is enough because the buffer holds the whole frame; the result is only
      // kept from being optimised away.
      benchmark::DoNotOptimize(inflate(&zs, Z_FINISH));
      inflateEnd(&zs);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * f.inflated);
}
BENCHMARK(BM_PackageZlibInflateFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PackageCompareSeal(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    // The seal comparison takes the document, the trace and the expected seal together with the
    // package bytes.
    morvid::Verdict v = morvid::compare_seal(f.doc, f.trace, f.seal_want, bytes(f.package));
    if (v.kind != morvid::Verdict::Kind::Agree) state.SkipWithError("no agreement");
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(state.iterations() * f.inflated);
}
BENCHMARK(BM_PackageCompareSeal)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
