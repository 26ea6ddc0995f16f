// Opening packages: work directories, which names are accepted where, how frame paths are
// rewritten on both platforms, the open plan and the manifest read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morvid/rules/json.hpp"
#include "package/open.hpp"
#include "formats/zip_builder.hpp"
#include "test_util.hpp"

namespace morvid::pkg {
namespace {

using testing::U;
using ziptest::build_zip;
using ziptest::ZEntry;

// outcome turns a WorkDir result into one comparable string: the refusal code on failure,
// otherwise the root followed by each segment after a "|", so "/home/u" gives "/|home|u".
std::string outcome(const Result<WorkDir>& d) {
  if (!d.ok()) return d.refusal().code();
  std::string out = to_utf8(d.value().root());
  for (const Units& s : d.value().segments()) out += "|" + to_utf8(s);
  return out;
}

// The expected outputs show the accepted shapes. On POSIX a path must be absolute, with no empty,
// "." or ".." segments, no trailing separator and more than the root alone; repeated slashes
// collapse. On Windows a path needs a drive letter with a backslash or a UNC server and share,
// plus at least one segment. "C:\\İ" is refused with case-fold-length, while "Ä" and "ß" pass.
TEST(OpenWorkDir, Shapes) {
  const struct {
    bool win32;
    const char* path;
    const char* out;
  } cases[] = {
      {false, "/home/u", "/|home|u"},
      {false, "//a//b", "/|a|b"},
      {false, "rel", "working-dir-shape"},
      {false, "", "working-dir-shape"},
      {false, "/", "working-dir-shape"},
      {false, "/a/", "working-dir-shape"},
      {false, "/a/./b", "working-dir-shape"},
      {false, "/a/../b", "working-dir-shape"},
      {false, "C:\\x", "working-dir-shape"},
      {false, "/a\\b/İ", "/|a\\b|İ"},  // no case folding on POSIX
      {true, "C:\\Users\\A", "C:\\|Users|A"},
      {true, "c:\\x/y", "c:\\|x|y"},
      {true, "C:", "working-dir-shape"},
      {true, "C:\\", "working-dir-shape"},
      {true, "C:x", "working-dir-shape"},
      {true, "C:/x", "working-dir-shape"},
      {true, "1:\\x", "working-dir-shape"},
      {true, "/x", "working-dir-shape"},
      {true, "\\x", "working-dir-shape"},
      {true, "C:\\a\\", "working-dir-shape"},
      {true, "C:\\a/", "working-dir-shape"},
      {true, "C:\\a\\..\\b", "working-dir-shape"},
      {true, "C:\\a\\.", "working-dir-shape"},
      {true, "\\\\server\\share\\d", "\\\\server\\share\\|d"},
      {true, "\\\\server", "working-dir-shape"},
      {true, "\\\\server\\share", "working-dir-shape"},
      {true, "\\\\server\\share\\", "working-dir-shape"},
      {true, "\\\\\\share\\d", "working-dir-shape"},
      {true, "\\\\server\\\\d", "working-dir-shape"},
      {true, "\\\\a/b\\c\\d", "working-dir-shape"},
      {true, "C:\\İ", "case-fold-length"},
      {true, "C:\\Ä\\ß", "C:\\|Ä|ß"},
  };
  // Streaming the input after the check names the failing row in the failure message.
  for (const auto& c : cases) EXPECT_EQ(outcome(WorkDir::make(c.win32, U(c.path))), c.out) << c.path;
}

// accepted shows a refusal as "!code", a name the directory does not accept (an empty optional) as
// "-", and otherwise the normalized relative name.
std::string accepted(const WorkDir& d, std::string_view name) {
  Result<std::optional<Units>> r = d.accepted_rel(U(name));
  if (!r.ok()) return "!" + r.refusal().code();
  return r.value() ? to_utf8(*r.value()) : "-";
}

// Names are resolved against /w/d. For example, "../d/x.png" climbs to /w and comes back into d,
// so it lands inside as "x.png". "../D/x" is refused because POSIX compares segments exactly. Any
// segment that starts with "." is refused.
TEST(OpenAcceptedRel, Posix) {
  const WorkDir d = WorkDir::make(false, u"/w/d").value();
  const struct {
    const char* name;
    const char* out;
  } cases[] = {
      {"frames/a.png", "frames/a.png"},
      {"a//b/./c", "a/b/c"},
      {"a/../b", "b"},
      {"..", "-"},
      {"", "-"},
      {".", "-"},
      {"../x.png", "-"},
      {"../d/x.png", "x.png"},
      {"a/../../x", "-"},
      {"/abs", "abs"},  // joined under the directory, as the host joins it
      {".hidden/a", "-"},
      {"a/.b", "-"},
      {"x.json", "x.json"},
      {"a~b", "a~b"},
      {"a:b", "a:b"},
      {"a\\..\\..\\b", "a\\..\\..\\b"},  // one name on POSIX
      {"../D/x", "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(accepted(d, c.name), c.out) << c.name;
}

// Forward slashes come back as backslashes. Climbing out is accepted when the way back matches the
// directory's segments without regard to case. For example, from C:\Users\A, "..\\a\\x.png"
// reaches C:\Users and then re-enters "a", which matches "A". A drive path is refused, while a
// UNC-looking name stays as a relative path.
TEST(OpenAcceptedRel, Windows) {
  const WorkDir d = WorkDir::make(true, u"C:\\Users\\A").value();
  const struct {
    const char* name;
    const char* out;
  } cases[] = {
      {"frames\\a.png", "frames\\a.png"},
      {"frames/a.png", "frames\\a.png"},
      {"..\\a\\x.png", "x.png"},  // the directory differs only in letter case
      {"../../USERS/a/x", "x"},
      {"..\\b\\x.png", "-"},
      {"C:\\x", "-"},
      {"\\\\server\\share\\x", "server\\share\\x"},
      {".hidden\\a", "-"},
      // Kept as the host's extraction takes them; only the manifest rewrite empties ":" paths.
      {"C:x.png", "C:x.png"},
      {"a.png:s", "a.png:s"},
      {"CON", "CON"},
      {"nul.png", "nul.png"},
      {"..\\İ\\x", "!case-fold-length"},
      {"x\\İ", "x\\İ"},  // only the directory's own segments are folded
  };
  for (const auto& c : cases) EXPECT_EQ(accepted(d, c.name), c.out) << c.name;
}

// rewritten shows a refusal as "!code" and otherwise the rewritten value; an emptied value prints
// as the empty string.
std::string rewritten(const WorkDir& d, std::string_view v) {
  Result<Units> r = d.rewrite_value(U(v));
  return r.ok() ? to_utf8(r.value()) : "!" + r.refusal().code();
}

// An accepted value is joined onto the directory root with that platform's separator, and a
// trailing separator is kept. A value is emptied rather than refused when it is absolute, leaves
// the directory, is a lone ".json" segment in any case, contains "~" or ":", or is empty. Only a
// case-fold failure is a refusal.
TEST(OpenRewriteValue, BothPlatforms) {
  const WorkDir p = WorkDir::make(false, u"/w/d").value();
  const WorkDir w = WorkDir::make(true, u"C:\\W").value();
  const WorkDir unc = WorkDir::make(true, u"\\\\srv\\sh\\d").value();
  const struct {
    const WorkDir* dir;
    const char* v;
    const char* out;
  } cases[] = {
      {&p, "frames/a.png", "/w/d/frames/a.png"},
      {&p, "a//b/./c", "/w/d/a/b/c"},
      {&p, "frames/", "/w/d/frames/"},
      {&p, "/abs/x.png", ""},
      {&p, "../x", ""},
      {&p, "x.json", ""},
      {&p, "X.JsOn", ""},
      {&p, ".json", ""},
      {&p, "frames/x.json", "/w/d/frames/x.json"},  // only a single segment is refused
      {&p, "a~b", ""},
      {&p, "a:b", ""},
      {&p, "", ""},
      {&w, "frames/a.png", "C:\\W\\frames\\a.png"},
      {&w, "..\\w\\a.png", "C:\\W\\a.png"},  // the directory as given
      {&w, "\\x", ""},
      {&w, "/x", ""},
      {&w, "D:\\x", ""},
      {&w, "C:x.png", ""},
      {&w, "a.png:s", ""},
      {&w, "nul.png", "C:\\W\\nul.png"},
      {&w, "a\\", "C:\\W\\a\\"},
      {&w, "..\\İ", "!case-fold-length"},
      {&unc, "a.png", "\\\\srv\\sh\\d\\a.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(rewritten(*c.dir, c.v), c.out) << c.v;
}

zip::Bytes view(const ziptest::Buf& b) {
  return zip::Bytes(b.data(), b.size());
}

// The third ZEntry argument is the ZIP compression method (0 stores). The external attributes
// carry the Unix mode 040755 in the high 16 bits and the MS-DOS directory bit 0x10 in the low
// bits, so either convention reads the entry as a directory.
ZEntry dir_entry(std::string name) {
  ZEntry e(std::move(name), "", 0);
  e.external = (040755u << 16) | 0x10;
  return e;
}

// The package is opened into /w or C:\W. The result lists each planned file as "rel=bytes " and
// ends with the rewritten manifest, or it is the refusal code alone.
std::string open_outcome(const ziptest::Buf& pkg, bool win32 = false,
                         const zip::Limits& limits = zip::kPackageLimits) {
  const WorkDir d = WorkDir::make(win32, win32 ? u"C:\\W" : u"/w").value();
  Result<OpenPlan> plan = open_plan(view(pkg), d, limits);
  if (!plan.ok()) return plan.refusal().code();
  std::string out;
  for (const OpenFile& f : plan.value().files)
    out += to_utf8(f.rel) + "=" + std::string(f.bytes.begin(), f.bytes.end()) + " ";
  return out + testing::show(plan.value().manifest);
}

// The expected string lists no directory entry, no manifest file and no ".." or ".hidden/a"
// entries. All other names are extracted as the host would take them. In the manifest, frames_dir
// and frame_path become absolute, while edited_path "x.json" is emptied.
TEST(OpenPlan, ExtractsAcceptedEntriesAndRewritesTheManifest) {
  const std::string manifest =
      R"({"frames_dir":"frames","steps":[{"frame_path":"frames/a.png","edited_path":"x.json"}]})";
  std::vector<ZEntry> entries = {dir_entry("frames/"), ZEntry("frames/a.png", "AAA"),
                                 ZEntry("frames/b.png", "BBB", 0)};
  for (const char* name : {"..", "a/../../x", "/abs", "C:\\x", "\\\\server\\share\\x",
                           ".hidden/a", "x.json", "a~b", "a:b"})
    entries.emplace_back(name, name);
  entries.emplace_back("manifest.json", manifest);
  EXPECT_EQ(open_outcome(build_zip(entries)),
            "frames/a.png=AAA frames/b.png=BBB x=a/../../x abs=/abs C:\\x=C:\\x "
            "\\\\server\\share\\x=\\\\server\\share\\x x.json=x.json a~b=a~b a:b=a:b "
            R"({"frames_dir":"/w/frames","steps":[{"frame_path":"/w/frames/a.png","edited_path":""}]})");
  // On Windows the "C:\\x" entry is dropped, the UNC-looking name becomes relative, and the frame
  // names use backslashes.
  EXPECT_EQ(open_outcome(build_zip(entries), true),
            "frames\\a.png=AAA frames\\b.png=BBB x=a/../../x abs=/abs "
            "server\\share\\x=\\\\server\\share\\x x.json=x.json a~b=a~b a:b=a:b "
            R"({"frames_dir":"C:\\W\\frames","steps":[{"frame_path":"C:\\W\\frames\\a.png","edited_path":""}]})");
}

// A top-level array manifest is accepted and kept as written. A null manifest or a non-list steps
// is a type error. Trailing text or a leading byte-order mark is bad-json, and 66 levels of
// nesting exceed the depth limit.
TEST(OpenPlan, Failures) {
  auto with_manifest = [](std::string text) {
    return build_zip({ZEntry("f.png", "F"), ZEntry("manifest.json", std::move(text))});
  };
  EXPECT_EQ(open_outcome(with_manifest("[1,{\"frame_path\":\"f.png\"}]")), "f.png=F [1,{\"frame_path\":\"f.png\"}]");
  EXPECT_EQ(open_outcome(with_manifest("null")), "type-error");
  EXPECT_EQ(open_outcome(with_manifest("{\"steps\":1}")), "type-error");
  EXPECT_EQ(open_outcome(with_manifest("{} x")), "bad-json");
  EXPECT_EQ(open_outcome(with_manifest("\xEF\xBB\xBF{}")), "bad-json");
  EXPECT_EQ(open_outcome(with_manifest(std::string(66, '[') + std::string(66, ']'))),
            "json-too-deep");
  EXPECT_EQ(open_outcome(build_zip({ZEntry("f.png", "F")})), "missing-manifest");
  // Four arbitrary bytes are not recognised as a ZIP archive.
  EXPECT_EQ(open_outcome({1, 2, 3, 4}), "zip-not-zip");

  zip::Limits small;
  // Even a tiny package exceeds a 100-byte package limit once its headers are counted.
  small.max_package_bytes = 100;
  EXPECT_EQ(open_outcome(with_manifest("{}"), false, small), "too-large-package");

  std::vector<ZEntry> many;
  // 2001 stored entries exceed the entry-count bound, and no manifest is needed to reach that
  // refusal.
  for (int i = 0; i < 2001; ++i) many.emplace_back("f" + std::to_string(i), "x", 0);
  EXPECT_EQ(open_outcome(build_zip(many)), "bounds-entries");

  // A deflate stream declaring less than it holds stops at the entry limit.
  ZEntry bomb("frames/bomb.png", "", 8);
  // 80 << 20 is 80 MiB of zeros, while the header declares 1000 bytes.
  bomb.raw = ziptest::zero_stream(80 << 20);
  bomb.usize = 1000;
  EXPECT_EQ(open_outcome(build_zip({bomb, ZEntry("manifest.json", "{}")})), "too-large-entry");

  // The manifest is inflated last, from what the frames left of the budget: one that inflates
  // past its declared size runs the budget out before its size is checked.
  zip::Limits tight;
  // With a 16384-byte total, the stored 16380-byte frame leaves 4 bytes. The manifest is 100 bytes
  // ("[" + 98 spaces + "]") but declares 2, so inflating it overruns the total even though it
  // comes first in the archive.
  tight.total_bytes = 16384;
  ZEntry liar("manifest.json", "[" + std::string(98, ' ') + "]");
  liar.usize = 2;
  EXPECT_EQ(open_outcome(build_zip({liar, ZEntry("a.png", std::string(16380, 'a'), 0)}), false,
                         tight),
            "too-large-total");
}

// read_outcome prefixes "skip:" for a skip-kind refusal and prints "none" when the archive has no
// manifest.
std::string read_outcome(const ziptest::Buf& pkg, const zip::Limits& limits = zip::kPackageLimits) {
  Result<std::optional<JsVal>> r = read_manifest(view(pkg), limits);
  if (!r.ok()) return (r.refusal().is_skip() ? "skip:" : "") + r.refusal().code();
  return r.value() ? testing::show(*r.value()) : "none";
}

// The expectations show that trailing whitespace is accepted and that a directory entry named
// "manifest.json/" counts as no manifest. An invalid byte outside a string is bad-json, but inside
// a string it becomes U+FFFD. Excess depth is a skip-kind refusal here.
TEST(ReadManifest, Cases) {
  EXPECT_EQ(read_outcome(build_zip({ZEntry("manifest.json", "{\"a\":[1]} \r\n\t")})),
            "{\"a\":[1]}");
  EXPECT_EQ(read_outcome(build_zip({ZEntry("a", "1")})), "none");
  EXPECT_EQ(read_outcome(build_zip({dir_entry("manifest.json/")})), "none");
  EXPECT_EQ(read_outcome(build_zip({ZEntry("manifest.json", "\xFF\"")})), "bad-json");
  EXPECT_EQ(read_outcome(build_zip({ZEntry("manifest.json", "\"\xFF\"")})), "\"\uFFFD\"");
  EXPECT_EQ(read_outcome(build_zip({ZEntry("manifest.json", std::string(66, '[') + std::string(66, ']'))})),
            "skip:json-too-deep");
  zip::Limits small;
  // A 3-byte manifest limit refuses the 4-byte "1234".
  small.manifest_bytes = 3;
  EXPECT_EQ(read_outcome(build_zip({ZEntry("manifest.json", "1234")}), small),
            "too-large-manifest");
  // The read itself uses the fixed 64 MiB manifest limit and no shared budget.
  zip::Limits no_total;
  no_total.total_bytes = 0;
  EXPECT_EQ(read_outcome(build_zip({ZEntry("manifest.json", "[]")}), no_total), "[]");
}

}  // namespace
}  // namespace morvid::pkg
