/*
 * Exercises the identifier, file-name, label and conflict-name helpers from documents/ident.hpp,
 * both directly and through the rule dispatcher `run`, which returns the result as JSON text or as
 * a "skip:"/"error:" code. Table tests pin single inputs, including falsy and truthy non-string
 * arguments, which each rule answers differently. The oracle tests replay recorded outputs from
 * the "name-cases" fixture and demand more than 1000 matches per op, so an empty or mis-filtered
 * fixture fails instead of passing vacuously. HostileNames feeds 100,000-unit inputs shaped for
 * backtracking and checks that every helper still finishes and keeps its length caps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "documents/ident.hpp"
#include "morvid/rules/call.hpp"
#include "documents/name_chars.hpp"
#include "oracle.hpp"
#include "test_util.hpp"

namespace morvid {
namespace {

using testing::J;
using testing::show;
using testing::U;

// A NaN limit rejects everything it bounds: is_safe_token and is_safe_file_stem return false and
// sanitize_filename keeps nothing.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using testing::run;

// Wraps UTF-8 test text as a string JsVal, converting it with U into the code units the helpers
// read.
JsVal S(std::string_view utf8) {
  return JsVal::string(U(utf8));
}

// Reserved device names are refused in any letter case and with any extension after a dot
// ("con.txt", "LPT9.txt"), while longer words that merely start with one ("console", "conx",
// "com10", "lpt") pass; "cOm0" is refused too.
TEST(SafeToken, Table) {
  struct Case {
    const char* text;
    bool want;
  } cases[] = {
      {"abc", true},   {"A-b.c_9", true},   {"", false},         {"a b", false},
      {"a/b", false},  {"a..b", false},     {"a.", false},       {".a", true},
      {"CON", false},  {"con", false},      {"cOn", false},      {"con.txt", false},
      {"conx", true},  {"console", true},   {"nul.", false},     {"AUX.json", false},
      {"prn_", true},  {"lpt1", false},     {"LPT9.txt", false}, {"lpt", true},
      {"com10", true}, {"com1.x", false},   {"cOm0", false},     {"comx", true},
      {"co", true},    {"\xc3\xa9", false}, {"a\tb", false},     {"a\x7f", false},
  };
  for (const Case& c : cases) {
    // Each case is run through both checks, so is_valid_id must agree with is_safe_token at limit
    // 64 on every text in the table.
    EXPECT_EQ(is_safe_token(S(c.text), 64), c.want) << c.text;
    EXPECT_EQ(is_valid_id(S(c.text)), c.want) << c.text;
  }
  // The limit is inclusive: exactly 64 units pass.
  EXPECT_TRUE(is_safe_token(S(std::string(64, 'a')), 64));
  EXPECT_FALSE(is_safe_token(S(std::string(65, 'a')), 64));
  // std::nullopt means no length limit at all.
  EXPECT_TRUE(is_safe_token(S(std::string(65, 'a')), std::nullopt));
  // A fractional limit of 0.5 is below the length of "a" and rejects it, while 1 admits it.
  EXPECT_FALSE(is_safe_token(S("a"), kNaN));
  EXPECT_FALSE(is_safe_token(S("a"), 0.5));
  EXPECT_TRUE(is_safe_token(S("a"), 1));
  // Non-string values are never safe tokens, whatever the limit.
  for (const char* json : {"null", "1", "true", "[]", "{}"})
    EXPECT_FALSE(is_safe_token(J(json), 64));
  // The rule reads any non-Number limit as no limit.
  EXPECT_EQ(run("isSafeToken", {S(std::string(100, 'a')), JsVal::ascii("5")}), "true");
  // A Number limit does apply through the rule, so 100 units exceed 99.
  EXPECT_EQ(run("isSafeToken", {S(std::string(100, 'a')), JsVal::number(99)}), "false");
  // isValidDocId caps length as is_safe_token does at 64.
  EXPECT_EQ(run("isValidDocId", {S(std::string(65, 'a'))}), "false");
  EXPECT_EQ(run("isValidDocId", {S("v1.2_x")}), "true");
}

// Both path flavours give the same answer for each case: backslashes are refused even without
// win32, and "C:x", a lone space and a multi-byte character are all accepted, while ".", "..",
// "..." and "a.." are not.
TEST(SafeSegment, Table) {
  struct Case {
    const char* text;
    bool want;
  } cases[] = {
      {"a", true},     {"..", false}, {".", false},   {"a/b", false},
      {"a\\b", false}, {"C:x", true}, {"...", false}, {"a..", false},
      {".a", true},    {"", false},   {" ", true},    {"\xe2\x80\xa8", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_safe_segment(S(c.text), false), c.want) << c.text;
    EXPECT_EQ(is_safe_segment(S(c.text), true), c.want) << c.text;
  }
  // A non-string segment is never safe.
  EXPECT_FALSE(is_safe_segment(JsVal::number(1), false));
  // The rule takes a platform string as its second argument; "win32" still accepts "C:x".
  EXPECT_EQ(run("isSafeSegment", {S("C:x"), JsVal::ascii("win32")}), "true");
}

TEST(SafeFileStem, Table) {
  struct Case {
    const char* text;
    bool want;
  } cases[] = {
      // Plain ASCII stems only avoid "." and "..".
      {"abc.", true},
      {".abc", true},
      {"a-b_c.d", true},
      {".", false},
      {"a..b", false},
      // Anything else goes through every test.
      {"a b.", false},
      {"a b ", false},
      {"Report: Q1", false},
      {"Report Q1", true},
      {" a", true},
      {".a b", false},
      {"a\"b c", false},
      {"a*b c", false},
      {"a<b", false},
      {"a>b", false},
      {"a?b", false},
      {"a|b", false},
      {"a/b c", false},
      {"a\\b c", false},
      {"a\x01 b", false},
      {"a\x7f", false},
      {"caf\xc3\xa9", true},
      {"\xc3\xa9.", false},
      {"x..\xc3\xa9", false},
      {"con", true},
  };
  // The flag does not change any expectation in this table.
  for (const Case& c : cases) {
    EXPECT_EQ(is_safe_file_stem(S(c.text), false), c.want) << c.text;
    EXPECT_EQ(is_safe_file_stem(S(c.text), true), c.want) << c.text;
  }
  // The default length limit is 200 units, inclusive.
  EXPECT_TRUE(is_safe_file_stem(S(std::string(200, 'a')), false));
  EXPECT_FALSE(is_safe_file_stem(S(std::string(201, 'a')), false));
  // An explicit NaN limit rejects even a one-unit stem.
  EXPECT_FALSE(is_safe_file_stem(S("a"), false, kNaN));
  EXPECT_FALSE(is_safe_file_stem(S(""), false));
  EXPECT_FALSE(is_safe_file_stem(JsVal::null(), false));
  // Through the rule the default limit also applies, while a Number second argument replaces it,
  // so 201 units pass under 300.
  EXPECT_EQ(run("isSafeFileStem", {S(std::string(201, 'a'))}), "false");
  EXPECT_EQ(run("isSafeFileStem", {S(std::string(201, 'a')), JsVal::number(300)}), "true");
  // A string limit does not make the call fail.
  EXPECT_EQ(run("isSafeFileStem", {S("a"), JsVal::ascii("1")}), "true");
}

// Names are lowercased, punctuation is dropped, runs of separators become one underscore and
// leading or trailing ones are trimmed; letters outside ASCII are dropped. The limit follows slice
// rules: 2.9 truncates to 2, -2 keeps all but the last two units, -10 and NaN keep nothing,
// infinity keeps everything. Cutting happens after collapsing, so "a b c" becomes "a_b_c" and the
// first 2 units "a_" keep their trailing underscore.
TEST(SanitizeFilename, Table) {
  struct Case {
    const char* text;
    double max;
    const char* want;
  } cases[] = {
      {"  Hello, World!  ", 50, "hello_world"},
      {"a--b", 50, "a_b"},
      {"\xc3\x84"
       "B",
       50, "b"},
      {"a_:_b", 50, "a_b"},
      {"Report: Q1/Q2", 50, "report_q1q2"},
      {"A\tB\nC", 50, "abc"},
      {"...", 50, "..."},
      {"___", 50, ""},
      {"abcdef", 3, "abc"},
      {"abcdef", -2, "abcd"},
      {"abcdef", -10, ""},
      {"abcdef", 2.9, "ab"},
      {"abcdef", kNaN, ""},
      {"abcdef", std::numeric_limits<double>::infinity(), "abcdef"},
      {"a b c", 2, "a_"},
      {"\xce\x9f\xce\x94\xce\x9f\xce\xa3 x", 50, "x"},
  };
  // The result is converted back to UTF-8 so failures print readable text.
  for (const Case& c : cases)
    EXPECT_EQ(to_utf8(sanitize_filename(U(c.text), c.max)), c.want) << c.text;
  // The rule's default limit is 50, so 60 units come back as 50.
  EXPECT_EQ(run("sanitizeFilename", {S(std::string(60, 'a'))}), show(S(std::string(50, 'a'))));
  // A string limit is ignored and the default applies, leaving "abc" whole.
  EXPECT_EQ(run("sanitizeFilename", {S("abc"), JsVal::ascii("1")}), R"("abc")");
  // Non-string input is not sanitized; the rule answers with a skip code.
  EXPECT_EQ(run("sanitizeFilename", {JsVal::number(1)}), "skip:not-a-string");
}

// Only "sanitize" records are replayed; each supplies the input, the limit and the expected
// output, compared as JSON text so escapes show.
TEST(SanitizeFilename, AgreesWithTheRuntimeOnSeededNames) {
  int checked = 0;
  for (const JsVal& c : testing::oracle_cases("name-cases")) {
    if (!is_string_eq(get(c, "op"), "sanitize")) continue;
    const Units got = sanitize_filename(get(c, "in").as_string(), get(c, "max").as_number());
    EXPECT_EQ(show(JsVal::string(got)), show(get(c, "out"))) << show(c);
    ++checked;
  }
  // More than 1000 checks are required so a missing or mislabelled fixture cannot pass with zero
  // cases.
  EXPECT_GT(checked, 1000);
}

// Any falsy title yields "untitled", as does a string that sanitizes to nothing ("?!"); truthy
// non-strings report that the runtime would throw.
TEST(DeriveStem, FalsyTitlesAreUntitledAndTruthyNonStringsThrow) {
  EXPECT_EQ(run("deriveStem", {S("")}), R"("untitled")");
  EXPECT_EQ(run("deriveStem", {S("?!")}), R"("untitled")");
  // Parentheses are dropped and spaces become underscores after lowercasing.
  EXPECT_EQ(run("deriveStem", {S("My Procedure (v2)")}), R"("my_procedure_v2")");
  for (const char* json : {"null", "false", "0", "-0"})
    EXPECT_EQ(run("deriveStem", {J(json)}), R"("untitled")") << json;
  // A missing argument counts as falsy.
  EXPECT_EQ(run("deriveStem", {}), R"("untitled")");
  // NaN is falsy as well.
  EXPECT_EQ(run("deriveStem", {JsVal::number(kNaN)}), R"("untitled")");
  for (const char* json : {"1", "true", "[]", "{}", "[\"a\"]"})
    EXPECT_EQ(run("deriveStem", {J(json)}), "skip:js-throws") << json;
}

// Labels lose one trailing ".local" in any case (the second copy in "a.local.local" stays), lose
// apostrophes and tabs, are trimmed and have space runs collapsed to one; letters and digits
// outside ASCII are kept. A label that ends up empty is null.
TEST(ComputerLabel, CleansNames) {
  struct Case {
    const char* name;
    const char* want;  // JSON of the result
  } cases[] = {
      {"Lab's MacBook Pro.local", R"("Labs MacBook Pro")"},
      {"host.LOCAL", R"("host")"},
      {".local", "null"},
      {"a.local.local", R"("a.local")"},
      {"  two   spaces\there ", R"("two spaceshere")"},
      {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xd9\xa3", R"("café 日本 ٣")"},
      {"x\xed\xa0\x80y", R"("xy")"},
      {"***", "null"},
      {"", "null"},
  };
  // Each expectation is the JSON text of the label, or "null".
  for (const Case& c : cases) EXPECT_EQ(run("computerLabel", {S(c.name)}), c.want) << c.name;
  // A lone surrogate in the middle of the name is dropped, not turned into U+FFFD.
  Units lone =
      u"a\xD800"
      u"b";
  EXPECT_EQ(run("computerLabel", {JsVal::string(lone)}), R"("ab")");
  // Labels are cut to 40 units.
  EXPECT_EQ(run("computerLabel", {S(std::string(50, 'x'))}), show(S(std::string(40, 'x'))));
  // 39 x's plus " y" is 41 units; the 40-unit cut ends in a space, which is then trimmed, leaving
  // 39 x's.
  EXPECT_EQ(run("computerLabel", {S(std::string(39, 'x') + " y")}), show(S(std::string(39, 'x'))));
  // Falsy names give null, while truthy non-strings are reported as coerced.
  for (const char* json : {"null", "false", "0"})
    EXPECT_EQ(run("computerLabel", {J(json)}), "null") << json;
  for (const char* json : {"1", "true", "[]", "{}"})
    EXPECT_EQ(run("computerLabel", {J(json)}), "skip:coerced") << json;
}

// Replays only "label" records, through the rule so argument handling is covered too.
TEST(ComputerLabel, AgreesWithTheRuntimeOnSeededNames) {
  int checked = 0;
  for (const JsVal& c : testing::oracle_cases("name-cases")) {
    if (!is_string_eq(get(c, "op"), "label")) continue;
    EXPECT_EQ(run("computerLabel", {get(c, "in")}), show(get(c, "out"))) << show(c);
    ++checked;
  }
  EXPECT_GT(checked, 1000);
}

// The table is a sorted list of inclusive code point ranges that is_letter_mark_number searches;
// its size and end points are pinned so any regeneration shows up here.
TEST(ComputerLabel, LetterMarkNumberTable) {
  const auto& t = name_chars::kLetterMarkNumber;
  ASSERT_EQ(t.size(), 825u);
  EXPECT_EQ(t.front().first, 0x30u);
  EXPECT_EQ(t.back().first, 0xE0100u);
  EXPECT_EQ(t.back().last, 0xE01EFu);
  for (std::size_t i = 1; i < t.size(); ++i) {
    EXPECT_LE(t[i].first, t[i].last);
    // Each range must start at least two past the previous end, so no two ranges touch and could
    // have been merged.
    EXPECT_GT(t[i].first, t[i - 1].last + 1);  // sorted, disjoint, not adjacent
  }
  // Members include ASCII digits and letters, a few code points above ASCII, and both ends of the
  // final range.
  for (char32_t cp :
       {U'0', U'9', U'A', U'z', U'\u00AA', U'\u00B2', U'\u0301', U'\U000E0100', U'\U000E01EF'})
    EXPECT_TRUE(is_letter_mark_number(cp)) << static_cast<unsigned>(cp);
  // Non-members include ASCII punctuation and space, the code point just past the final range, the
  // highest code point and zero.
  for (char32_t cp : {U'/', U':', U'@', U'[', U' ', U'\u00AB', U'\u00B4', U'\U000E01F0',
                      U'\U0010FFFF', char32_t{0}})
    EXPECT_FALSE(is_letter_mark_number(cp)) << static_cast<unsigned>(cp);
}

// The name is appended verbatim, spaces included; falsy or missing names give plain "Copy" and
// truthy non-strings are reported as coerced.
TEST(KeptCopy, LabelsAndMarkers) {
  EXPECT_EQ(run("keptCopyLabel", {S("Lab")}), R"("Copy from Lab")");
  EXPECT_EQ(run("keptCopyLabel", {S(" x ")}), R"("Copy from  x ")");
  for (const char* json : {"\"\"", "null", "false", "0"})
    EXPECT_EQ(run("keptCopyLabel", {J(json)}), R"("Copy")") << json;
  EXPECT_EQ(run("keptCopyLabel", {}), R"("Copy")");
  for (const char* json : {"1", "true", "[]", "{}"})
    EXPECT_EQ(run("keptCopyLabel", {J(json)}), "skip:coerced") << json;

  // "from" is cleaned as computerLabel does and "nowIso" is copied to "at".
  EXPECT_EQ(run("keptCopyMarker",
                {J(R"({"of":"v1","from":"Lab's Mac.local","nowIso":"2024-03-01T10:00:00Z"})")}),
            R"({"of":"v1","from":"Labs Mac","at":"2024-03-01T10:00:00Z"})");
  // Each field fails on its own: "con" is not a valid id, an empty "from" gives no label, and a
  // non-string time gives null.
  EXPECT_EQ(run("keptCopyMarker", {J(R"({"of":"con","from":"","nowIso":5})")}),
            R"({"of":null,"from":null,"at":null})");
  // A null marker source yields every field null.
  EXPECT_EQ(run("keptCopyMarker", {JsVal::null()}), R"({"of":null,"from":null,"at":null})");
  // A truthy non-string "from" is reported as coerced, as computerLabel reports it.
  EXPECT_EQ(run("keptCopyMarker", {J(R"({"of":"v1","from":7})")}), "skip:coerced");
}

// Parses a name and renders the result as JSON text, or "null" when no form matches.
std::string conflict(std::string_view name) {
  std::optional<Conflict> c = parse_conflict_name(S(name));
  return c ? show(conflict_value(*c)) : "null";
}

// The name-clash form needs a non-empty base, exact capitalization, a zero-padded dashed date and
// a token without dashes; only the last marker is stripped. The conflicted-copy form ignores case,
// takes an optional "X's" owner, date and "(n)" counter, must end the name and needs at least one
// unit of base. The dash form takes a machine of at most 15 units and strips a short trailing
// counter ("a-b-1") but keeps "-1234". The numbered form takes "(n)" or " n" with at most three
// digits.
TEST(ConflictName, Forms) {
  struct Case {
    const char* name;
    const char* want;
  } cases[] = {
      // proton
      {"Plan (# Name clash 2024-03-01 abc123 #)",
       R"({"base":"Plan","provider":"proton","machine":null})"},
      {"a (# Name clash 2024-03-01 x #) (# Name clash 2024-03-01 y #)",
       R"x({"base":"a (# Name clash 2024-03-01 x #)","provider":"proton","machine":null})x"},
      {"Plan (# Name clash 2024-3-01 abc #)", "null"},
      {"Plan (# name clash 2024-03-01 abc #)", "null"},
      {"Plan (# Name clash 2024-03-01 a-b #)", "null"},
      {"(# Name clash 2024-03-01 abc #)", "null"},
      // dropbox
      {"Plan (Lab's conflicted copy 2024-03-01)",
       R"({"base":"Plan","provider":"dropbox","machine":"Lab"})"},
      {"Plan (conflicted copy 2024-03-01 (2))",
       R"({"base":"Plan","provider":"dropbox","machine":null})"},
      {"Plan (LAB'S CONFLICTED COPY)", R"({"base":"Plan","provider":"dropbox","machine":"LAB"})"},
      {"Plan (Lab's conflicted copy (3))",
       R"({"base":"Plan","provider":"dropbox","machine":"Lab"})"},
      {"Plan (Lab's conflicted copy 2024-03-01 (12))",
       R"({"base":"Plan","provider":"dropbox","machine":"Lab"})"},
      {"Plan (conflicted copy)", R"({"base":"Plan","provider":"dropbox","machine":null})"},
      // The shortest base wins, then the shortest machine name.
      {"a (b) (c's conflicted copy)", R"x({"base":"a","provider":"dropbox","machine":"b) (c"})x"},
      {"Plan (A's conflicted copy) (B's conflicted copy)",
       R"x({"base":"Plan","provider":"dropbox","machine":"A's conflicted copy) (B"})x"},
      {"Plan (Lab's x's conflicted copy)",
       R"({"base":"Plan","provider":"dropbox","machine":"Lab's x"})"},
      {"Plan (Lab's conflicted copy) x", "null"},
      {"Plan (Lab's conflicted copy 2024-03-01 ())", "null"},
      {"  (conflicted copy)", R"({"base":" ","provider":"dropbox","machine":null})"},
      {" (conflicted copy)", "null"},
      {"Plan ('s conflicted copy)", "null"},
      // onedrive
      {"plan_v2-DESKTOP-AB12-3",
       R"({"base":"plan_v2","provider":"onedrive","machine":"DESKTOP-AB12"})"},
      {"plan-PC", R"({"base":"plan","provider":"onedrive","machine":"PC"})"},
      {"my-notes", R"({"base":"my","provider":"onedrive","machine":"notes"})"},
      {"a-b-1", R"({"base":"a","provider":"onedrive","machine":"b"})"},
      {"a-b-1234", R"({"base":"a","provider":"onedrive","machine":"b-1234"})"},
      {"a-0123456789abcde", R"({"base":"a","provider":"onedrive","machine":"0123456789abcde"})"},
      {"a-0123456789abcdef", "null"},
      {"a--b", "null"},
      {"Plan-DESKTOP", "null"},
      {"-PC", "null"},
      // numbered
      {"Plan (2)", R"({"base":"Plan","provider":"numbered","machine":null})"},
      {"Plan 12", R"({"base":"Plan","provider":"numbered","machine":null})"},
      {"Plan (2) (3)", R"x({"base":"Plan (2)","provider":"numbered","machine":null})x"},
      {"\xc3\xa9 1 2", R"({"base":"é 1","provider":"numbered","machine":null})"},
      {"Plan (1234)", "null"},
      {"Plan 1234", "null"},
      {"() (2)", "null"},
      {"\xc3\xa9 (2)", "null"},
      {" 1", "null"},
      {"Plan(2)", "null"},
      {"Plan", "null"},
      {"", "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(conflict(c.name), c.want) << c.name;
  // Non-string input parses to null rather than a skip.
  EXPECT_EQ(run("parseConflictName", {JsVal::number(5)}), "null");
  EXPECT_EQ(run("parseConflictName", {S("Plan (2)")}),
            R"({"base":"Plan","provider":"numbered","machine":null})");
  EXPECT_EQ(run("isConflictName", {S("Plan (2)")}), "true");
  EXPECT_EQ(run("isConflictName", {S("Plan")}), "false");
  // With no argument the name is not a conflict.
  EXPECT_EQ(run("isConflictName", {}), "false");
}

// Each line terminator is placed once inside a numbered base, a conflicted-copy base, a machine
// name and a name-clash base; each placement must stop the match.
TEST(ConflictName, LineTerminatorsStayOutOfBasesAndMachines) {
  for (const char* lt : {"\n", "\r", "\xe2\x80\xa8", "\xe2\x80\xa9"}) {
    const std::string t(lt);
    EXPECT_EQ(conflict("Pl" + t + "an (2)"), "null");
    EXPECT_EQ(conflict("Pl" + t + "an (Lab's conflicted copy)"), "null");
    EXPECT_EQ(conflict("Plan (La" + t + "b's conflicted copy)"), "null");
    EXPECT_EQ(conflict("P" + t + " (# Name clash 2024-03-01 a #)"), "null");
  }
  // A tab or U+0085 is no line terminator.
  EXPECT_EQ(conflict("Pl\tan (2)"), R"({"base":"Pl\tan","provider":"numbered","machine":null})");
}

// A machine found by the parser becomes "Copy from <machine>"; every other case, including no
// match and a non-string, is plain "Copy".
TEST(ConflictName, CopyLabels) {
  EXPECT_EQ(run("copyLabel", {S("Plan (Lab's conflicted copy)")}), R"("Copy from Lab")");
  // The trailing counter is stripped before the machine is taken, leaving "PC".
  EXPECT_EQ(run("copyLabel", {S("plan-PC-2")}), R"("Copy from PC")");
  EXPECT_EQ(run("copyLabel", {S("Plan (conflicted copy)")}), R"("Copy")");
  EXPECT_EQ(run("copyLabel", {S("Plan (2)")}), R"("Copy")");
  EXPECT_EQ(run("copyLabel", {S("Plan")}), R"("Copy")");
  EXPECT_EQ(run("copyLabel", {J("{}")}), R"("Copy")");
}

// Every hostile name must leave each helper within its limit: too long for a 64-unit token and for
// a file stem, at most 50 units once sanitized, and a label whose JSON text stays within 44
// characters.
TEST(HostileNames, NeverCrashAndStayLinear) {
  // 100,000-unit names shaped to make a naive matcher backtrack.
  std::string opens;
  // 25,000 copies of "a (" give 75,000 units before the 18-unit owner suffix.
  for (int i = 0; i < 25000; ++i) opens += "a (";
  opens += "'s conflicted copy";
  std::string spaced;
  for (int i = 0; i < 20000; ++i) spaced += "x (b ";
  const std::string dashes = "a-" + std::string(100000, '-');
  const std::string letters(100000, 'a');
  for (const std::string& name : {opens, opens + ")", spaced + " 1", dashes, letters}) {
    EXPECT_NO_FATAL_FAILURE(conflict(name));
    EXPECT_FALSE(is_safe_token(S(name), 64));
    EXPECT_FALSE(is_safe_file_stem(S(name), true));
    EXPECT_LE(sanitize_filename(U(name)).size(), 50u);
    EXPECT_TRUE(run("computerLabel", {S(name)}).size() <= 42u + 2u);
  }
  // The shortest base "a" wins, so the machine runs from index 3 to just before the 18-unit
  // suffix: length 75,018 minus 21 is 74,997 units, ending at unit 75,000.
  EXPECT_EQ(conflict(opens + ")"), show(obj({{"base", S("a")},
                                             {"provider", JsVal::ascii("dropbox")},
                                             {"machine", S(opens.substr(3, opens.size() - 21))}})));
  // Control characters, lone surrogates and reserved names in any case.
  Units controls;
  // Every control character from 0 to 0x1F in one name.
  for (char16_t u = 0; u < 0x20; ++u) controls.push_back(u);
  EXPECT_FALSE(is_safe_file_stem(JsVal::string(controls), false));
  EXPECT_EQ(sanitize_filename(controls), Units());
  // Two unpaired surrogates, in reversed order.
  Units lone = u"\xDC00\xD800";
  EXPECT_FALSE(is_safe_token(JsVal::string(lone), 64));
  // A file stem only refuses the characters it lists, so lone surrogates pass there while every
  // other helper rejects them or yields its empty or default result.
  EXPECT_TRUE(is_safe_file_stem(JsVal::string(lone), false));
  EXPECT_EQ(sanitize_filename(lone), Units());
  EXPECT_EQ(run("computerLabel", {JsVal::string(lone)}), "null");
  EXPECT_EQ(run("deriveStem", {JsVal::string(lone)}), R"("untitled")");
  EXPECT_EQ(conflict(to_utf8(lone)), "null");
  // Reserved names are refused in mixed case and with one or more extensions.
  for (const char* name : {"NUL", "nUl.md", "Com7", "lPt3.tar.gz", "AUX"})
    EXPECT_FALSE(is_safe_token(S(name), 64)) << name;
}

}  // namespace
}  // namespace morvid
