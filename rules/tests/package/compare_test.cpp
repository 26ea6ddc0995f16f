// The package comparisons: agreement on small hand-made packages, then one change at a time
// reaching every differ code, the declines, and the sealed package read back under the limits.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "morvid/rules/compare.hpp"
#include "package/compare.hpp"
#include "formats/zip_builder.hpp"
#include "test_util.hpp"

namespace morvid {
namespace {

using testing::U;
using ziptest::Buf;
using ziptest::build_zip;
using ziptest::ZEntry;

// Turns a verdict into the strings the case tables compare; "?" is reached only for a Kind outside
// the three.
std::string shown(const Verdict& v) {
  switch (v.kind) {
    case Verdict::Kind::Agree: return "agree";
    case Verdict::Kind::Differ: return "differ:" + v.code;
    case Verdict::Kind::Skip: return "skip:" + v.code;
  }
  return "?";
}

PackageBytes bytes(const Buf& b) {
  return PackageBytes(b.data(), b.size());
}

// The upper 16 bits of the external attributes hold the Unix mode 040755, a directory, and 0x10 is
// the MS-DOS directory bit.
ZEntry dir_entry(std::string name) {
  ZEntry e(std::move(name), "", 0);
  e.external = (040755u << 16) | 0x10;
  return e;
}

// A host outcome that failed with this code.
HostFailed failed(std::string_view code) {
  return HostFailed{U(code)};
}

// ---- read -----------------------------------------------------------------------------------

TEST(CompareRead, Verdicts) {
  const Buf pkg = build_zip({ZEntry("manifest.json", R"({"b":[1,"x"],"a":{}})")});
  // Keys keep their order, b before a, with two-space indentation; the next case adds one trailing
  // space and must differ.
  const Units pretty = U("{\n  \"b\": [\n    1,\n    \"x\"\n  ],\n  \"a\": {}\n}");
  const Buf no_manifest = build_zip({ZEntry("x", "1")});
  const Buf bad = build_zip({ZEntry("manifest.json", "{,}")});
  // 66 nested arrays are too deep, so this declines even though the host also failed.
  const Buf deep =
      build_zip({ZEntry("manifest.json", std::string(66, '[') + std::string(66, ']'))});
  // 200001 elements make the manifest too large to compare.
  std::string many = "[0";
  for (int i = 0; i < 200000; ++i) many += ",0";
  const Buf large = build_zip({ZEntry("manifest.json", many + "]")});
  const Buf not_zip = {1, 2, 3, 4};
  const struct {
    const Buf* pkg;
    ReadWant want;
    const char* out;
  } cases[] = {
      {&pkg, pretty, "agree"},
      {&pkg, pretty + u" ", "differ:manifest"},
      {&no_manifest, U("null"), "agree"},
      {&not_zip, failed("zip-not-zip"), "agree"},
      {&bad, failed("bad-json"), "agree"},
      {&bad, failed("missing-manifest"), "differ:error-category"},
      {&not_zip, pretty, "differ:engine-failed-only"},
      {&pkg, failed("bad-json"), "differ:js-failed-only"},
      {&deep, failed("bad-json"), "skip:json-too-deep"},
      {&large, pretty, "skip:json-too-large"},
  };
  // A different failure code differs as error-category; a failure on one side only is named by the
  // side that failed; a package without a manifest reads as "null".
  for (const auto& c : cases) EXPECT_EQ(shown(compare_read(bytes(*c.pkg), c.want)), c.out) << c.out;
}

// ---- open -----------------------------------------------------------------------------------

Opened opened(std::vector<std::pair<std::string, std::string>> files, std::string manifest) {
  Opened o;
  for (auto& [name, data] : files) o.files.push_back({U(name), {data.begin(), data.end()}});
  o.manifest = U(manifest);
  return o;
}

TEST(CompareOpen, Verdicts) {
  // The expected file list holds only frames/a.png: neither the folder entry nor .hidden/b.png is
  // in it.
  const Buf pkg = build_zip({dir_entry("frames/"), ZEntry("frames/a.png", "AAA"),
                             ZEntry(".hidden/b.png", "BBB", 0),
                             ZEntry("manifest.json", R"({"frames_dir":"frames/a.png"})")});
  // The opened document has frames_dir joined onto the working directory /w.
  const std::string doc = "{\n  \"frames_dir\": \"/w/frames/a.png\"\n}";
  const Opened right = opened({{"frames/a.png", "AAA"}}, doc);
  const Buf no_manifest = build_zip({ZEntry("x", "1")});
  // "nul" does not parse, so a host failure of missing-manifest has the wrong category.
  const Buf bad = build_zip({ZEntry("manifest.json", "nul")});
  const struct {
    const Buf* pkg;
    const char* dir;
    OpenWant want;
    const char* out;
  } cases[] = {
      {&pkg, "/w", right, "agree"},
      {&pkg, "/w", opened({{"frames/a.png", "AAA"}, {"b.png", "BBB"}}, doc), "differ:files-names"},
      {&pkg, "/w", opened({{"frames/A.png", "AAA"}}, doc), "differ:files-names"},
      {&pkg, "/w", opened({{"frames/a.png", "AAB"}}, doc), "differ:files-bytes"},
      {&pkg, "/w", opened({{"frames/a.png", "AAA"}}, doc + "\n"), "differ:doc"},
      {&pkg, "/w", failed("missing-manifest"), "differ:js-failed-only"},
      {&no_manifest, "/w", failed("missing-manifest"), "agree"},
      {&no_manifest, "/w", right, "differ:engine-failed-only"},
      {&bad, "/w", failed("missing-manifest"), "differ:error-category"},
      {&pkg, "w", right, "skip:working-dir-shape"},
      {&pkg, "/", right, "skip:working-dir-shape"},
  };
  // Names compare by exact text, so frames/A.png differs; a relative working dir or the root is
  // declined.
  for (const auto& c : cases)
    EXPECT_EQ(shown(compare_open(bytes(*c.pkg), false, U(c.dir), c.want)), c.out) << c.out;

  // Windows: the names use its separator, and a name it cannot fold declines.
  const Opened win = opened({{"frames\\a.png", "AAA"}},
                            "{\n  \"frames_dir\": \"C:\\\\W\\\\frames\\\\a.png\"\n}");
  // On Windows the names use backslashes and frames_dir is joined onto C:\W.
  EXPECT_EQ(shown(compare_open(bytes(pkg), true, u"C:\\W", win)), "agree");
  // İ lowercases to two code units, i and a combining dot, so folding changes the name's length.
  const Buf folding = build_zip({ZEntry("..\\İ\\x", "1"), ZEntry("manifest.json", "{}")});
  EXPECT_EQ(shown(compare_open(bytes(folding), true, u"C:\\W", win)), "skip:case-fold-length");
}

// Files are checked as they are inflated, yet the verdict is that of whole lists: any name
// difference before any byte difference, and a plan that fails later before either.
TEST(CompareOpen, EntryByEntryKeepsTheOrderOfVerdicts) {
  const std::string doc = "{}";
  const Buf pkg = build_zip({ZEntry("a", "AAA"), ZEntry("b", "BBB"), ZEntry("manifest.json", doc)});
  ZEntry broken("b", "BBB");
  broken.raw = "\xff\xff\xff";  // not a deflate stream
  // Entry a inflates and b fails after it, so the failure comes only after a was checked.
  const Buf fails_late = build_zip({ZEntry("a", "AAA"), broken, ZEntry("manifest.json", doc)});
  const Buf bad_manifest = build_zip({ZEntry("a", "AAA"), ZEntry("manifest.json", "{,}")});
  const struct {
    const Buf* pkg;
    OpenWant want;
    const char* out;
  } cases[] = {
      {&pkg, opened({{"a", "AAX"}, {"c", "BBB"}}, doc), "differ:files-names"},
      {&pkg, opened({{"a", "AAX"}, {"b", "BBB"}}, doc), "differ:files-bytes"},
      {&pkg, opened({{"a", "AAA"}, {"b", "BBX"}}, doc), "differ:files-bytes"},
      {&pkg, opened({{"a", "AAX"}}, doc), "differ:files-names"},
      {&pkg, opened({{"a", "AAA"}, {"b", "BBB"}, {"c", ""}}, doc), "differ:files-names"},
      {&fails_late, opened({{"a", "AAX"}, {"b", "BBB"}}, doc), "differ:engine-failed-only"},
      {&fails_late, failed("zip-size-mismatch"), "agree"},
      {&bad_manifest, opened({{"x", "AAA"}}, doc), "differ:engine-failed-only"},
      {&bad_manifest, failed("bad-json"), "agree"},
  };
  // A name difference outranks a byte difference found earlier in a, and a later inflate failure
  // or a bad manifest outranks both.
  for (const auto& c : cases)
    EXPECT_EQ(shown(compare_open(bytes(*c.pkg), false, u"/w", c.want)), c.out) << c.out;
}

// ---- seal -----------------------------------------------------------------------------------

SealTraceItem found(std::string_view path, std::string_view source, std::string_view name) {
  // The frame path, whether it was found, its source and package file name, and for a missing
  // frame the reason.
  return {U(path), true, U(source), U(name), {}};
}
SealTraceItem missing(std::string_view path, std::string_view reason) {
  return {U(path), false, {}, {}, U(reason)};
}

// A small seal: one found frame, one missing, and the package the host writes for it.
struct Sealed {
  Units doc = U(R"({"steps":[{"frame_path":"/f/a.png"},{"frame_path":"/f/gone.png"}]})");
  std::vector<SealTraceItem> trace = {found("/f/a.png", "/s/a.png", "a.png"),
                                      missing("/f/gone.png", "unconfined")};
  // The found frame points to its package name; the missing one becomes an empty string.
  std::string manifest =
      "{\n  \"steps\": [\n    {\n      \"frame_path\": \"frames/a.png\"\n    },\n"
      "    {\n      \"frame_path\": \"\"\n    }\n  ]\n}";
  // Manifest text, frames as (package name, source) pairs, dropped as (path, reason) pairs.
  SealWant want{U(manifest), {{U("frames/a.png"), U("/s/a.png")}}, {{U("/f/gone.png"), U("unconfined")}}};
  // Folder entry first and manifest last; the "manifest first" and "no folder entry" cases show
  // either change fails the cross-read.
  Buf pkg = build_zip({dir_entry("frames/"), ZEntry("frames/a.png", "PNG"),
                       ZEntry("manifest.json", manifest)});

  std::string verdict() const { return shown(compare_seal(doc, trace, want, bytes(pkg))); }
};

// Adding, removing or swapping trace items all give trace-order; renaming a found frame changes
// the engine's manifest, so it differs as manifest, not frames.
TEST(CompareSeal, AgreesAndEachChangeGivesItsCode) {
  EXPECT_EQ(Sealed().verdict(), "agree");
  const struct {
    const char* what;
    void (*change)(Sealed&);
    const char* out;
  } cases[] = {
      {"doc text", [](Sealed& s) { s.doc += u" x"; }, "differ:doc-not-json"},
      {"doc depth", [](Sealed& s) { s.doc = Units(66, u'[') + Units(66, u']'); }, "skip:json-too-deep"},
      {"doc null", [](Sealed& s) { s.doc = u"null"; s.trace.clear(); }, "differ:engine-failed-only"},
      {"one item more", [](Sealed& s) { s.trace.push_back(missing("/f/x", "missing")); },
       "differ:trace-order"},
      {"one item less", [](Sealed& s) { s.trace.pop_back(); }, "differ:trace-order"},
      {"items swapped", [](Sealed& s) { std::swap(s.trace[0], s.trace[1]); }, "differ:trace-order"},
      {"manifest", [](Sealed& s) { s.want.manifest += u"\n"; }, "differ:manifest"},
      {"frame source", [](Sealed& s) { s.want.frames[0].second = u"/s/b.png"; }, "differ:frames"},
      {"frame name", [](Sealed& s) { s.trace[0].file_name = u"b.png"; }, "differ:manifest"},
      {"dropped", [](Sealed& s) { s.want.dropped[0].second = u"missing"; }, "differ:dropped"},
      {"not a zip", [](Sealed& s) { s.pkg = {1, 2, 3, 4}; }, "differ:cross-read"},
      {"manifest first",
       [](Sealed& s) {
         s.pkg = build_zip({ZEntry("manifest.json", s.manifest), dir_entry("frames/"),
                            ZEntry("frames/a.png", "PNG")});
       },
       "differ:cross-read-names"},
      {"no folder entry",
       [](Sealed& s) {
         s.pkg = build_zip({ZEntry("frames/a.png", "PNG"), ZEntry("manifest.json", s.manifest)});
       },
       "differ:cross-read-names"},
      {"damaged frame",
       [](Sealed& s) {
         ZEntry bad("frames/a.png", "PNG");
         bad.raw = "\xff\xff\xff";
         s.pkg = build_zip({dir_entry("frames/"), bad, ZEntry("manifest.json", s.manifest)});
       },
       "differ:cross-read-inflate"},
      {"sealed manifest",
       [](Sealed& s) {
         s.pkg = build_zip({dir_entry("frames/"), ZEntry("frames/a.png", "PNG"),
                            ZEntry("manifest.json", s.manifest + " ")});
       },
       "differ:cross-read-manifest"},
  };
  for (const auto& c : cases) {
    // A fresh Sealed per case keeps one change from leaking into the next.
    Sealed s;
    c.change(s);
    EXPECT_EQ(s.verdict(), c.out) << c.what;
  }
}

TEST(CompareSeal, WithoutFramesThePackageHoldsOnlyTheManifest) {
  Sealed s;
  s.doc = u"{\"steps\":[]}";
  s.trace.clear();
  s.manifest = "{\n  \"steps\": []\n}";
  s.want = SealWant{U(s.manifest), {}, {}};
  s.pkg = build_zip({ZEntry("manifest.json", s.manifest)});
  EXPECT_EQ(s.verdict(), "agree");
  // With no frames, a frames/ folder entry must not be written.
  s.pkg = build_zip({dir_entry("frames/"), ZEntry("manifest.json", s.manifest)});
  EXPECT_EQ(s.verdict(), "differ:cross-read-names");
}

TEST(CompareSeal, AMissingFramesDirIsNotDropped) {
  Sealed s;
  s.doc = U(R"({"frames_dir":"/f","steps":[{"frame_path":"/f/gone.png"}]})");
  // frames_dir is reported missing and emptied in the manifest, yet only the step's frame is
  // listed as dropped.
  s.trace = {missing("/f/gone.png", "missing"), missing("/f", "missing")};
  s.manifest = "{\n  \"frames_dir\": \"\",\n  \"steps\": [\n    {\n      \"frame_path\": \"\"\n    }\n  ]\n}";
  s.want = SealWant{U(s.manifest), {}, {{U("/f/gone.png"), U("missing")}}};
  s.pkg = build_zip({ZEntry("manifest.json", s.manifest)});
  EXPECT_EQ(s.verdict(), "agree");
}

// Peak resident memory since the last reset, in bytes; -1 where the system cannot tell.
long long reset_peak_rss() {
  // On Linux, writing "5" to clear_refs resets this process's peak resident size, VmHWM; elsewhere
  // the file cannot be opened and -1 follows.
  std::ofstream clear("/proc/self/clear_refs");
  if (!clear) return -1;
  clear << "5";
  return clear.good() ? 0 : -1;
}
long long peak_rss() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    long long kb;
    // The status file is read token by token; the value after the key is in kB, hence the factor
    // 1024.
    if (key == "VmHWM:" && status >> kb) return kb * 1024;
  }
  return -1;
}
long long current_rss() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    long long kb;
    if (key == "VmRSS:" && status >> kb) return kb * 1024;
  }
  return -1;
}

// A damaged or crafted frame is inflated within its entry limit: a 4 MiB stream of zeros that
// declares 2 GiB - 1 bytes stops at 64 MiB instead of expanding about a thousandfold.
TEST(CompareSeal, ABombInTheSealedPackageStopsAtTheEntryLimit) {
  Sealed s;
  ZEntry bomb("frames/a.png", "", 8);
  bomb.raw = ziptest::zero_stream(4LL << 30);
  bomb.usize = 0x7FFFFFFF;
  // The built stream must stay under 5 MiB, so the test package itself is small.
  ASSERT_LT(bomb.raw->size(), 5u << 20);
  s.pkg = build_zip({dir_entry("frames/"), bomb, ZEntry("manifest.json", s.manifest)});
  // The raw stream is freed before measuring, leaving only the copy inside s.pkg resident.
  bomb.raw.reset();
  if (reset_peak_rss() < 0) GTEST_SKIP() << "peak memory cannot be reset here";
  // The baseline is taken after the reset, so the peak counts only the verdict's work.
  const long long start = current_rss();
  EXPECT_EQ(s.verdict(), "differ:cross-read-inflate");
  const long long peak = peak_rss();
  ASSERT_GT(start, 0);
  // 300 MiB is far below the 2 GiB - 1 bytes the entry declares.
  EXPECT_LT(peak - start, 300LL << 20);
}

TEST(CompareSeal, AnHonestPackageOfTwoThousandFramesAgrees) {
  Sealed s;
  std::string doc = "{\"steps\":[";
  s.trace.clear();
  s.want = SealWant{};
  std::vector<ZEntry> entries = {dir_entry("frames/")};
  std::string manifest = "{\n  \"steps\": [";
  for (int i = 0; i < 2000; ++i) {
    const std::string n = std::to_string(i);
    doc += (i ? "," : "") + std::string("{\"frame_path\":\"/f/") + n + ".png\"}";
    s.trace.push_back(found("/f/" + n + ".png", "/s/" + n, "shot.png"));
    // All frames share the name shot.png: the first keeps it and each later one gets its index as
    // a prefix, so frame 5 is frames/5_shot.png.
    const std::string name = i ? "frames/" + n + "_shot.png" : "frames/shot.png";
    s.want.frames.emplace_back(U(name), U("/s/" + n));
    // Each frame body is its label plus 200 bytes of padding.
    entries.emplace_back(name, "frame " + n + std::string(200, 'x'));
    manifest += std::string(i ? "," : "") + "\n    {\n      \"frame_path\": \"" + name + "\"\n    }";
  }
  manifest += "\n  ]\n}";
  s.doc = U(doc + "]}");
  s.want.manifest = U(manifest);
  entries.emplace_back("manifest.json", manifest);
  s.pkg = build_zip(entries);
  EXPECT_EQ(s.verdict(), "agree");
}

}  // namespace
}  // namespace morvid
