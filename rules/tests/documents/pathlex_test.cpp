/*
 * Exercises the lexical path helpers from documents/pathlex.hpp: resolve, normalize_string,
 * extname and path_ctx directly, and the isLexicallyUnder, safeJoinUnder and rootKey rules through
 * `run` and `call`. Results are compared as text, with refusals rendered as "skip:<code>"; a
 * Windows piece that would need a drive's own working directory is refused with win32-drive-cwd
 * instead of being guessed. Oracle tests replay recorded outputs from the "path-cases" fixture and
 * require a minimum count per op so an empty fixture fails. The remaining tables pin POSIX and
 * Windows edge cases, context parsing and linear behaviour on 100,000-piece inputs.
 */
#include <gtest/gtest.h>

#include <vector>

#include "value/hash.hpp"
#include "morvid/rules/call.hpp"
#include "oracle.hpp"
#include "documents/pathlex.hpp"
#include "morvid/rules/codes.hpp"
#include "test_util.hpp"

namespace morvid {
namespace {

using testing::J;
using testing::show;
using testing::U;

// Builds the context object the path rules expect; any platform other than win32 is spelled
// "darwin" here.
JsVal ctx(bool win32, UnitsView cwd, bool on_windows = false) {
  return obj({{"platform", JsVal::ascii(win32 ? "win32" : "darwin")},
              {"cwd", JsVal::string(cwd)},
              {"onWindows", JsVal::boolean(on_windows)}});
}

using testing::run;

// Resolves UTF-8 pieces and returns the result as UTF-8, or "skip:" plus the refusal code.
std::string resolved(bool win32, std::string_view cwd, std::vector<std::string_view> pieces,
                     bool on_windows = false) {
  // The views below point into these buffers, so all of them are built before any view is taken
  // and outlive the call.
  std::vector<Units> owned;
  for (std::string_view p : pieces) owned.push_back(U(p));
  std::vector<UnitsView> views(owned.begin(), owned.end());
  Result<Units> r = resolve(win32, U(cwd), views, on_windows);
  if (!r.ok()) return "skip:" + r.refusal().code();
  return to_utf8(r.value());
}

// Renders a value as JSON text so escaped separators are visible when an expectation fails.
std::string quoted(const JsVal& v) {
  return show(v);
}

// A null expected output means the case must be refused, and only for the drive-relative reason.
TEST(PathResolve, AgreesWithNodeOnSeededPieces) {
  int checked = 0;
  for (const JsVal& c : testing::oracle_cases("path-cases")) {
    if (!is_string_eq(get(c, "op"), "resolve")) continue;
    const bool win32 = get(c, "win32").as_bool();
    std::vector<UnitsView> pieces;
    for (const JsVal& p : get(c, "pieces").as_array()) pieces.push_back(p.as_string());
    // Recorded cases run with onWindows off.
    Result<Units> got = resolve(win32, get(c, "cwd").as_string(), pieces, false);
    const JsVal& want = get(c, "out");
    if (want.is_null()) {
      ASSERT_FALSE(got.ok()) << show(c);
      EXPECT_EQ(got.refusal(), Refusal::skip(code::win32_drive_cwd)) << show(c);
    } else {
      ASSERT_TRUE(got.ok()) << show(c);
      EXPECT_EQ(quoted(JsVal::string(got.value())), quoted(want)) << show(c);
    }
    ++checked;
  }
  EXPECT_GT(checked, 5000);
}

// "under" and "join" records share one loop; a null "out" or a true "refused" flag means the rule
// must answer with the drive-relative skip.
TEST(PathResolve, ContainmentAndJoinsAgreeWithNode) {
  int under = 0, joins = 0;
  for (const JsVal& c : testing::oracle_cases("path-cases")) {
    if (!is_string_eq(get(c, "op"), "under") && !is_string_eq(get(c, "op"), "join")) continue;
    const bool win32 = get(c, "win32").as_bool();
    const JsVal context = ctx(win32, get(c, "cwd").as_string());
    const JsVal& want = get(c, "out");
    if (is_string_eq(get(c, "op"), "under")) {
      const std::string got = run("isLexicallyUnder", {get(c, "child"), get(c, "parent"), context});
      EXPECT_EQ(got, want.is_null() ? "skip:win32-drive-cwd" : show(want)) << show(c);
      ++under;
    } else if (is_string_eq(get(c, "op"), "join")) {
      const std::string got = run("safeJoinUnder", {get(c, "base"), get(c, "segs"), context});
      EXPECT_EQ(got, get(c, "refused").as_bool() ? "skip:win32-drive-cwd" : show(want)) << show(c);
      ++joins;
    }
  }
  EXPECT_GT(under, 2000);
  EXPECT_GT(joins, 2000);
}

// With a relative working directory results stay relative ("rel" plus "../../x" gives "../x") and
// an empty one with no pieces gives "."; ".." at the root stays at the root, and a backslash is an
// ordinary character.
TEST(PathResolve, Posix) {
  struct Case {
    const char* cwd;
    std::vector<std::string_view> pieces;
    const char* want;
  } cases[] = {
      {"/home/u", {"a/../b"}, "/home/u/b"},
      {"/home/u", {"/x", "../y"}, "/y"},
      {"/home/u", {"."}, "/home/u"},
      {"/home/u", {"a//b/./c/"}, "/home/u/a/b/c"},
      {"rel", {"../x"}, "x"},
      {"rel", {"../../x"}, "../x"},
      {"rel", {""}, "rel"},
      {"", {}, "."},
      {"", {"a", "..", ".."}, ".."},
      // The working directory itself comes back as given when it is absolute.
      {"/a/../b/", {}, "/a/../b/"},
      {"/a/../b/", {""}, "/a/../b/"},
      {"/a/../b/", {"", ""}, "/b"},
      {"/", {"..", "..", "x"}, "/x"},
      {"/home/u", {"C:\\x"}, "/home/u/C:\\x"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolved(false, c.cwd, c.pieces), c.want) << c.cwd;
}

// Forward slashes become backslashes, UNC and the "\\?\" and "\\.\" prefixes are kept as roots,
// and "//server" alone is not a UNC root. A POSIX-looking working directory is rewritten with
// backslashes unless onWindows is set, when it comes back as given.
TEST(PathResolve, Windows) {
  struct Case {
    const char* cwd;
    std::vector<std::string_view> pieces;
    const char* want;
    // Most cases run with onWindows off.
    bool on_windows = false;
  } cases[] = {
      {"C:\\Users\\u", {"docs"}, "C:\\Users\\u\\docs"},
      {"C:\\Users\\u", {"D:\\data", "..\\x"}, "D:\\x"},
      {"C:\\Users\\u", {"\\\\server\\share\\a\\..\\b"}, "\\\\server\\share\\b"},
      {"C:\\Users\\u", {"/a//b"}, "C:\\a\\b"},
      {"C:\\Users\\u", {"\\\\?\\C:\\x\\..\\y"}, "\\\\?\\C:\\y"},
      {"C:\\Users\\u", {"\\\\.\\pipe\\x"}, "\\\\.\\pipe\\x"},
      {"C:\\Users\\u", {"//server"}, "C:\\server"},
      // The device is spelled as the piece that named it first (the last one).
      {"C:\\Users\\u", {"c:\\a", "C:b"}, "C:\\a\\b"},
      // The device found first is kept; a piece on another device is skipped.
      {"C:\\Users\\u", {"C:\\a", "D:\\b", "c"}, "D:\\b\\c"},
      {"C:\\Users\\u", {"\\\\SERVER\\Share\\a", "\\\\server\\share"}, "\\\\server\\share\\"},
      // Device names compare as toLowerCase does, beyond ASCII too.
      {"C:\\Users\\u", {"\\\\\u00c4\\s\\x", "\\\\\u00e4\\S"}, "\\\\\u00e4\\S\\"},
      {"/Users/u", {}, "\\Users\\u"},
      {"/Users/u", {}, "/Users/u", true},
      {"C:/a/../b", {}, "C:\\a\\..\\b"},
      {"C:/a/../b", {"."}, "C:\\b"},
      {"C:rel", {}, "C:rel"},
      {"rel", {"x"}, "rel\\x"},
      {"", {"..", "x"}, "..\\x"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(resolved(true, c.cwd, c.pieces, c.on_windows), c.want) << c.cwd;
}

// Any piece naming a drive without a root refuses, even when it names the working directory's own
// drive.
TEST(PathResolve, DriveRelativePiecesAreDeclined) {
  for (const char* cwd : {"C:\\Users\\u", "D:\\", "\\\\server\\share", "/Users/u"}) {
    for (std::vector<std::string_view> pieces : std::vector<std::vector<std::string_view>>{
             {"C:notes"}, {"D:notes"}, {"c:"}, {"C:\\x", "D:y"}, {"C:", "a", ""}}) {
      EXPECT_EQ(resolved(true, cwd, pieces), "skip:win32-drive-cwd") << cwd;
    }
  }
  // Once a root is reached the drive's own directory is not needed.
  EXPECT_EQ(resolved(true, "C:\\u", {"D:\\x", "D:y"}), "D:\\x\\y");
  // The rooted "\x" has no device; the following "D:y" supplies it, giving "D:\x\y".
  EXPECT_EQ(resolved(true, "C:\\u", {"\\x", "D:y"}), "D:\\x\\y");
  EXPECT_EQ(resolved(true, "C:\\u", {"D:", "\\x"}), "D:\\x");
}

// With the flag set, leading ".." segments that climb above the start are kept; without it they
// are dropped. Runs of three dots and names such as "..y" or "a.." are ordinary segments.
TEST(PathNormalize, CollapsesDotsAndSeparators) {
  struct Case {
    const char* path;
    bool above;
    const char* want;
  } cases[] = {
      {"a/b/../c", false, "a/c"},  {"../a", true, "../a"},    {"../a", false, "a"},
      {"a/../../b", true, "../b"}, {"ab/..", false, ""},      {"../../..", true, "../../.."},
      {".../a", false, ".../a"},   {"a/./b/.", false, "a/b"}, {"", true, ""},
      {"x/..y/..", false, "x"},    {"a../..", true, ""},      {"../x../..", true, ".."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(to_utf8(normalize_string(U(c.path), c.above, u'/', is_posix_sep)), c.want) << c.path;
}

// Containment is decided on whole segments, so "/ab" is not under "/a"; a trailing slash on the
// parent is ignored, and relative paths are resolved against the context's working directory
// first. The table pins that "/" contains itself but not "/a", and that "C:\a" is not under "C:\".
TEST(PathRules, Containment) {
  const JsVal posix = ctx(false, u"/home/u");
  EXPECT_EQ(run("isLexicallyUnder", {JsVal::ascii("/a/b"), JsVal::ascii("/a"), posix}), "true");
  EXPECT_EQ(run("isLexicallyUnder", {JsVal::ascii("/a"), JsVal::ascii("/a/"), posix}), "true");
  EXPECT_EQ(run("isLexicallyUnder", {JsVal::ascii("/ab"), JsVal::ascii("/a"), posix}), "false");
  EXPECT_EQ(run("isLexicallyUnder", {JsVal::ascii("/a"), JsVal::ascii("/"), posix}), "false");
  EXPECT_EQ(run("isLexicallyUnder", {JsVal::ascii("/"), JsVal::ascii("/"), posix}), "true");
  EXPECT_EQ(run("isLexicallyUnder", {JsVal::ascii("x/y"), JsVal::ascii("."), posix}), "true");
  EXPECT_EQ(run("isLexicallyUnder", {JsVal::ascii("/a/b/../../c"), JsVal::ascii("/a"), posix}),
            "false");
  const JsVal win = ctx(true, u"C:\\Users\\u");
  // A different letter case on the drive makes the child fall outside the parent.
  EXPECT_EQ(run("isLexicallyUnder", {JsVal::ascii("C:/a/b"), JsVal::ascii("C:\\a"), win}), "true");
  EXPECT_EQ(run("isLexicallyUnder", {JsVal::ascii("c:\\a\\b"), JsVal::ascii("C:\\a"), win}),
            "false");
  EXPECT_EQ(run("isLexicallyUnder", {JsVal::ascii("C:\\a"), JsVal::ascii("C:\\"), win}), "false");
  EXPECT_EQ(run("isLexicallyUnder", {JsVal::ascii("C:a"), JsVal::ascii("C:\\"), win}),
            "skip:win32-drive-cwd");
  // Either path being a non-string gives not-a-string; a context without a known platform or a
  // working directory gives error:bad-ctx.
  EXPECT_EQ(run("isLexicallyUnder", {JsVal::number(1), JsVal::ascii("/"), posix}),
            "skip:not-a-string");
  EXPECT_EQ(run("isLexicallyUnder", {JsVal::ascii("/"), JsVal(), posix}), "skip:not-a-string");
  EXPECT_EQ(
      run("isLexicallyUnder", {JsVal::ascii("/"), JsVal::ascii("/"), J(R"({"platform":"x"})")}),
      "error:bad-ctx");
}

// Each segment must be a safe segment and segs must be an array of strings; otherwise the join is
// null. A relative base resolves against the working directory, and a base of "/" is refused.
TEST(PathRules, SafeJoins) {
  const JsVal posix = ctx(false, u"/home/u");
  auto join = [&](const char* base, const char* segs, const JsVal& c) {
    return run("safeJoinUnder", {JsVal::ascii(base), J(segs), c});
  };
  EXPECT_EQ(join("/srv/data", R"(["x","y"])", posix), R"("/srv/data/x/y")");
  EXPECT_EQ(join("/srv/data", R"([])", posix), R"("/srv/data")");
  EXPECT_EQ(join("data/", R"(["x"])", posix), R"("/home/u/data/x")");
  EXPECT_EQ(join("/srv/data", R"(["..","x"])", posix), "null");
  EXPECT_EQ(join("/srv/data", R"(["a/b"])", posix), "null");
  EXPECT_EQ(join("/srv/data", R"(["a\\b"])", posix), "null");
  EXPECT_EQ(join("/srv/data", R"(["x",""])", posix), "null");
  EXPECT_EQ(join("/srv/data", R"([1])", posix), "null");
  EXPECT_EQ(join("/srv/data", R"("x")", posix), "null");
  EXPECT_EQ(join("/", R"(["x"])", posix), "null");
  const JsVal win = ctx(true, u"C:\\Users\\u");
  EXPECT_EQ(join("D:\\srv", R"(["x","y"])", win), R"("D:\\srv\\x\\y")");
  // "C:x" is a safe segment, but joining it needs drive C's own directory.
  EXPECT_EQ(join("D:\\srv", R"(["C:x"])", win), "skip:win32-drive-cwd");
  // A segment on the base's own drive joins as a plain name.
  EXPECT_EQ(join("D:\\srv", R"(["D:x"])", win), R"("D:\\srv\\x")");
  EXPECT_EQ(join("C:rel", R"(["x"])", win), "skip:win32-drive-cwd");
  EXPECT_EQ(run("safeJoinUnder", {JsVal::null(), J("[]"), posix}), "skip:not-a-string");
  // A context missing its working directory is rejected.
  EXPECT_EQ(run("safeJoinUnder", {JsVal::ascii("/"), J("[]"), J(R"({"platform":"darwin"})")}),
            "error:bad-ctx");
}

// The key is string_key over the resolved path at length 32; falsy roots (null, 0, "") fall back
// to the working directory and truthy non-strings are reported as coerced.
TEST(PathRules, RootKeyHashesTheResolvedPath) {
  auto key_of = [](const char* path) {
    return show(JsVal::ascii(string_key(ascii_units(path), 32)));
  };
  const JsVal posix = ctx(false, u"/home/u");
  EXPECT_EQ(run("rootKey", {JsVal::ascii("lib/../docs"), posix}), key_of("/home/u/docs"));
  EXPECT_EQ(run("rootKey", {JsVal::null(), posix}), key_of("/home/u"));
  EXPECT_EQ(run("rootKey", {JsVal::number(0), posix}), key_of("/home/u"));
  EXPECT_EQ(run("rootKey", {JsVal::ascii(""), posix}), key_of("/home/u"));
  EXPECT_EQ(run("rootKey", {JsVal::number(1), posix}), "skip:coerced");
  EXPECT_EQ(run("rootKey", {J("[]"), posix}), "skip:coerced");
  EXPECT_EQ(run("rootKey", {JsVal::ascii("/x"), J(R"({"platform":"darwin"})")}), "error:bad-ctx");
  // A string, even one holding JSON text, is not a context object.
  EXPECT_EQ(run("rootKey", {JsVal::ascii("/x"), JsVal::ascii("{}")}), "error:bad-ctx");
  const JsVal win = ctx(true, u"C:\\Users\\u");
  EXPECT_EQ(run("rootKey", {JsVal::ascii("D:/lib"), win}), key_of("D:\\lib"));
  // A drive-relative root needs drive D's own directory and is refused.
  EXPECT_EQ(run("rootKey", {JsVal::ascii("D:lib"), win}), "skip:win32-drive-cwd");
}

TEST(PathRules, LongInputsStayLinear) {
  // 100,000 segments under one base, and a path that climbs back down from 50,000 levels.
  Array segs(100000, JsVal::ascii("s"));
  Result<JsVal> joined =
      call("safeJoinUnder", {JsVal::ascii("/b"), JsVal::array(std::move(segs)), ctx(false, u"/")});
  ASSERT_TRUE(joined.ok());
  // "/b" is 2 units and each of the 100,000 segments adds "/s", 2 units more.
  EXPECT_EQ(joined.value().as_string().size(), 2u + 2u * 100000u);
  std::string deep;
  for (int i = 0; i < 50000; ++i) deep += "a/";
  for (int i = 0; i < 50000; ++i) deep += "../";
  // 50,000 levels down and 50,000 back up return to the root before "x" is added.
  EXPECT_EQ(resolved(false, "/", {deep, "x"}), "/x");
  EXPECT_EQ(resolved(true, "C:\\", {deep, "x"}), "C:\\x");
  // One 50,000-unit segment followed by 10,000 "b/.." pairs: each ".." looks back only at the
  // segment it removes.
  std::string wide = "/x/" + std::string(50000, 'a');
  for (int i = 0; i < 10000; ++i) wide += "/b/..";
  EXPECT_EQ(resolved(false, "/", {wide}), "/x/" + std::string(50000, 'a'));
}

// Only the exact platform "win32" selects Windows paths and only a boolean true sets onWindows, so
// "Win32" and 1 fall back to POSIX and off. A missing platform or working directory, or a
// non-object, is bad-ctx.
TEST(PathContext, ReadsPlatformCwdAndOnWindows) {
  auto ctx = [](std::string_view text) {
    Result<PathCtx> c = path_ctx(J(text));
    if (!c.ok()) return c.refusal().code();
    return to_utf8(c.value().cwd) + (c.value().win32 ? "|win32" : "|posix") +
           (c.value().on_windows ? "|on" : "|off");
  };
  EXPECT_EQ(ctx(R"({"platform":"win32","cwd":"C:\\x","onWindows":true})"), "C:\\x|win32|on");
  EXPECT_EQ(ctx(R"({"platform":"Win32","cwd":"/","onWindows":1})"), "/|posix|off");
  EXPECT_EQ(ctx(R"({"platform":"linux"})"), "bad-ctx");
  EXPECT_EQ(ctx(R"({"cwd":"/"})"), "bad-ctx");
  EXPECT_EQ(ctx(R"([])"), "bad-ctx");
}

}  // namespace
}  // namespace morvid

namespace morvid {
namespace {

// Each recorded name is checked with both path flavours; the views are copied into Units for
// comparison.
TEST(PathExtname, AgreesWithNodeOnSeededNames) {
  int checked = 0;
  for (const JsVal& c : testing::oracle_cases("path-cases")) {
    if (!is_string_eq(get(c, "op"), "ext")) continue;
    const Units& name = get(c, "name").as_string();
    EXPECT_EQ(Units(extname(name, false)), get(c, "posix").as_string()) << testing::show(c);
    EXPECT_EQ(Units(extname(name, true)), get(c, "win32").as_string()) << testing::show(c);
    ++checked;
  }
  // More than 3000 checks are required so a missing fixture cannot pass.
  EXPECT_GT(checked, 3000);
}

}  // namespace
}  // namespace morvid
