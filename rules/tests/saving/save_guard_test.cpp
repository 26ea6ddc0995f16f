/*
 * Tests the save-guard rules by calling each one through run, which takes a rule name and JsVal
 * arguments and returns the result as text, or through call for the raw value. classifySave
 * compares a baseline's file signature and manifest stamps with what is found now and gives a
 * verdict. sealDecision turns such a verdict and a situation into seal, fork or refuse.
 * overwrittenSave reads the disk manifest's edit-session chain to say whether our save was lost,
 * the chain helpers build and extend that chain, and buildForkFields produces the fields of a kept
 * copy.
 */
#include <gtest/gtest.h>

#include "morvid/rules/call.hpp"
#include "test_util.hpp"

namespace morvid {
namespace {

using testing::J;
using testing::show;

using testing::run;

// One table row: a JSON input and the exact text the rule must return.
struct Case {
  const char* input;
  const char* want;
};

// No baseline, or an input that is not an Object, gives no-baseline; matching signatures settle
// unchanged before any manifest is read, or moved-unchanged when a non-empty pkgPath differs. Once
// signatures differ, a missing signature is source-missing and a missing or null manifest is
// manifest-unreadable.
TEST(SaveGuard, ClassifySave) {
  const Case cases[] = {
      {R"({"signature":{"mtimeMs":1,"size":2}})",
       R"({"verdict":"unknown","reason":"no-baseline"})"},
      // The file was not touched: unchanged, even without a manifest.
      {R"({"baseline":{"mtimeMs":1,"size":2},"signature":{"mtimeMs":1,"size":2}})",
       R"({"verdict":"unchanged","reason":"signature-match"})"},
      {R"({"baseline":{"mtimeMs":1,"size":2,"pkgPath":"/a"},"signature":{"mtimeMs":1,"size":2},
          "pkgPath":"/b"})",
       R"({"verdict":"unchanged","reason":"moved-unchanged"})"},
      {R"({"baseline":{"mtimeMs":1,"size":2,"pkgPath":"/a"},"signature":{"mtimeMs":1,"size":2},
          "pkgPath":""})",
       R"({"verdict":"unchanged","reason":"signature-match"})"},
      {R"({"baseline":{"size":2},"signature":{"size":2}})",  // Undefined equals Undefined
       R"({"verdict":"unchanged","reason":"signature-match"})"},
      {R"({"baseline":{"mtimeMs":{},"size":2},"signature":{"mtimeMs":{},"size":2}})",
       R"({"verdict":"unknown","reason":"manifest-unreadable"})"},  // Objects never match
      {R"({"baseline":{"mtimeMs":1}})", R"({"verdict":"unknown","reason":"source-missing"})"},
      {R"({"baseline":{"mtimeMs":1},"signature":{"mtimeMs":2},"manifest":null})",
       R"({"verdict":"unknown","reason":"manifest-unreadable"})"},
      {R"({"baseline":{"mtimeMs":1,"docId":"d","updatedAt":"T","manifestRev":3},
          "signature":{"mtimeMs":2},"manifest":{"id":"d","updated_at":"T","manifest_rev":3,"x":1}})",
       R"({"verdict":"benign","reason":"same-updated-at",)"
       R"("manifest":{"id":"d","updated_at":"T","manifest_rev":3,"x":1}})"},
      {R"({"baseline":{"mtimeMs":1,"docId":"d","updatedAt":"T","manifestRev":3},
          "signature":{"mtimeMs":2},"manifest":{"id":"d","updated_at":"T","manifest_rev":4}})",
       R"({"verdict":"diverged","reason":"stamped",)"
       R"("manifest":{"id":"d","updated_at":"T","manifest_rev":4}})"},
      {R"({"baseline":{"mtimeMs":1,"updatedAt":"T","manifestRev":3},
          "signature":{"mtimeMs":2},"manifest":{"updated_at":"T"}})",
       R"({"verdict":"diverged","reason":"stamped","manifest":{"updated_at":"T"}})"},
      {R"({"baseline":{"mtimeMs":1,"updatedAt":"T","manifestRev":2.5},
          "signature":{"mtimeMs":2},"manifest":{"updated_at":"T","manifest_rev":"2"}})",
       R"({"verdict":"benign","reason":"same-updated-at",)"
       R"("manifest":{"updated_at":"T","manifest_rev":"2"}})"},
      {R"({"baseline":{"mtimeMs":1,"docId":"d","updatedAt":"T"},
          "signature":{"mtimeMs":2},"manifest":{"id":"e","updated_at":"T"}})",
       R"({"verdict":"diverged","reason":"different-document",)"
       R"("manifest":{"id":"e","updated_at":"T"}})"},
      {R"({"baseline":{"mtimeMs":1,"docId":"d","updatedAt":"T"},
          "signature":{"mtimeMs":2},"manifest":{"id":"d","updated_at":"U"}})",
       R"({"verdict":"diverged","reason":"updated-at-moved",)"
       R"("manifest":{"id":"d","updated_at":"U"}})"},
      {R"({"baseline":{"mtimeMs":1,"updatedAt":null},
          "signature":{"mtimeMs":2},"manifest":{"updated_at":null}})",
       R"({"verdict":"diverged","reason":"updated-at-moved","manifest":{"updated_at":null}})"},
      {R"({"baseline":{"mtimeMs":1},"signature":{"mtimeMs":2},"manifest":"text"})",
       R"({"verdict":"diverged","reason":"updated-at-moved","manifest":"text"})"},
      {R"("nothing")", R"({"verdict":"unknown","reason":"no-baseline"})"},
  };
  // Past those, the manifest decides: the same id, updated_at and rev is benign, a changed or
  // missing rev is stamped though 2.5 against "2" passes, another id is different-document, and
  // another or null updated_at, or a non-Object manifest, is updated-at-moved.
  for (const Case& c : cases) EXPECT_EQ(run("classifySave", {J(c.input)}), c.want) << c.input;
  // 0 and -0 match, and two values lacking both fields match, but the string "1" does not match
  // the number 1 and two nulls do not match.
  EXPECT_EQ(
      run("signatureMatches", {J(R"({"mtimeMs":0,"size":0})"), J(R"({"mtimeMs":-0.0,"size":0})")}),
      "true");
  EXPECT_EQ(run("signatureMatches", {J("{}"), J("[]")}), "true");
  EXPECT_EQ(run("signatureMatches", {J(R"({"size":"1"})"), J(R"({"size":1})")}), "false");
  EXPECT_EQ(run("signatureMatches", {J("null"), J("null")}), "false");
}

// Unchanged and benign seal, with reason unknown when none is given. Source-missing with
// materialized exactly false refuses as syncing and retryable. Otherwise a fork needs canFork
// absent or true; a refusal is retryable for unknown verdicts and not for diverged ones.
TEST(SaveGuard, SealDecision) {
  struct D {
    const char* verdict;
    const char* situation;
    const char* want;
  } cases[] = {
      {R"({"verdict":"unchanged","reason":"signature-match"})", "{}",
       R"({"action":"seal","reason":"signature-match"})"},
      {R"({"verdict":"benign"})", "{}", R"({"action":"seal","reason":"unknown"})"},
      {R"({"verdict":"unknown","reason":"source-missing"})",
       R"({"materialized":false,"canFork":true})",
       R"({"action":"refuse","reason":"syncing","retryable":true})"},
      {R"({"verdict":"unknown","reason":"source-missing"})", R"({"canFork":true})",
       R"({"action":"fork","reason":"source-missing"})"},
      {R"({"verdict":"unknown","reason":"r"})", R"({"materialized":0})",
       R"({"action":"fork","reason":"r"})"},
      {R"({"verdict":"diverged","reason":"stamped"})", "{}",
       R"({"action":"fork","reason":"stamped"})"},
      {R"({"verdict":"diverged","reason":"stamped"})", R"({"canFork":null})",
       R"({"action":"refuse","reason":"stamped","retryable":false})"},
      {R"({"verdict":"diverged","reason":"stamped"})", R"({"materialized":false,"canFork":false})",
       R"({"action":"refuse","reason":"stamped","retryable":false})"},
      {R"({"verdict":"unknown","reason":"manifest-unreadable"})", R"({"canFork":false})",
       R"({"action":"refuse","reason":"manifest-unreadable","retryable":true})"},
      {R"({"verdict":"diverged","reason":5})", R"({"canFork":"yes"})",
       R"({"action":"refuse","reason":5,"retryable":false})"},
      {R"({"verdict":"unknown"})", R"("not an object")", R"({"action":"fork","reason":"unknown"})"},
      {R"({"verdict":"Unchanged"})", "{}", R"({"action":"refuse","reason":"no-verdict"})"},
      {R"({"reason":"x"})", "{}", R"({"action":"refuse","reason":"no-verdict"})"},
      {R"("unchanged")", "{}", R"({"action":"refuse","reason":"no-verdict"})"},
  };
  // The reason passes through even as a number; a situation that is not an Object counts as empty,
  // while a verdict that is missing, not spelled exactly, or not an Object refuses with
  // no-verdict, as do no arguments at all.
  for (const D& c : cases)
    EXPECT_EQ(run("sealDecision", {J(c.verdict), J(c.situation)}), c.want)
        << c.verdict << " " << c.situation;
  EXPECT_EQ(run("sealDecision", {}), R"({"action":"refuse","reason":"no-verdict"})");
}

// Our save stamped T2 on document d, in a session opened at T1. baseline_extra is spliced in after
// the defaults, so a repeated key such as origin overrides them, as the not-our-save row shows.
std::string overwritten(const std::string& disk, const std::string& baseline_extra = "",
                        const char* working = R"({"id":"d","updated_at":"T2"})") {
  const std::string in = R"({"baseline":{"origin":"save","updatedAt":"T2","docId":"d",)"
                         R"("sessionOpened":"T1")" +
                         baseline_extra + R"(},"working":)" + working + R"(,"disk":)" + disk + "}";
  return run("overwrittenSave", {J(in)});
}

// edit_sessions_at equals updated_at at T3, so the chain passed in counts as current.
std::string current(const std::string& chain) {
  return R"({"id":"d","updated_at":"T3","edit_sessions_at":"T3","edit_sessions":)" + chain + "}";
}

// Layers rule out a loss first: a baseline not from our save, a working copy other than d at T2,
// or a disk document other than d. Disk still at T2 is unchanged; disk back at T1 is a loss.
TEST(SaveGuard, OverwrittenSave) {
  auto lost = [](bool l, const char* reason) {
    return std::string(R"({"lost":)") + (l ? "true" : "false") + R"(,"reason":")" + reason + "\"}";
  };
  EXPECT_EQ(overwritten("{}", R"(,"origin":"open")"), lost(false, "not-our-save"));
  EXPECT_EQ(overwritten("{}", R"(,"updatedAt":"")"), lost(false, "not-our-save"));
  EXPECT_EQ(run("overwrittenSave", {J(R"({"baseline":["save"]})")}), lost(false, "not-our-save"));
  EXPECT_EQ(overwritten("{}", "", R"({"id":"e","updated_at":"T2"})"),
            lost(false, "working-copy-not-the-save"));
  EXPECT_EQ(overwritten("{}", "", R"({"id":"d","updated_at":"T9"})"),
            lost(false, "working-copy-not-the-save"));
  EXPECT_EQ(overwritten("{}", "", "null"), lost(false, "working-copy-not-the-save"));
  EXPECT_EQ(overwritten("null"), lost(false, "different-document"));
  EXPECT_EQ(overwritten(R"({"id":"e"})"), lost(false, "different-document"));
  EXPECT_EQ(overwritten(R"({"id":"d","updated_at":"T2"})"), lost(false, "unchanged"));
  EXPECT_EQ(overwritten(R"({"id":"d","updated_at":"T1"})"),
            lost(true, "replaced-by-the-file-we-started-from"));
  // Disk moved on to T3 but has no current chain, so it cannot be judged.
  EXPECT_EQ(overwritten(R"({"id":"d","updated_at":"T3"})"), lost(false, "no-ancestry"));
  EXPECT_EQ(overwritten(R"({"id":"d","updated_at":"T3","edit_sessions":["T3"]})"),
            lost(false, "no-ancestry"));  // written by a writer that keeps no chain
  // The chain rows fit one reading: kept when the chain holds T2, lost when it lacks T2 and either
  // has no '?' or shows T1 after its last '?', and no-ancestry otherwise.
  EXPECT_EQ(overwritten(current(R"(["T1","T2","T3"])")), lost(false, "built-on-our-save"));
  EXPECT_EQ(overwritten(current(R"(["T0","?","X","T3"])")), lost(false, "no-ancestry"));
  EXPECT_EQ(overwritten(current(R"(["T0","T1","?"])")), lost(false, "no-ancestry"));
  EXPECT_EQ(overwritten(current(R"(["?","T0","?","T1","T3"])")),
            lost(true, "replaced-without-building-on-it"));
  EXPECT_EQ(overwritten(current(R"(["T0","T3"])")), lost(true, "replaced-without-building-on-it"));
  // Entries that are not strings are skipped even when they wrap T2, so this chain lacks T2 and
  // has no break.
  EXPECT_EQ(overwritten(current(R"([["T2"],{"T2":1},"T3"])")),
            lost(true, "replaced-without-building-on-it"));
  // Without a String sessionOpened, a chain with a break cannot show our start.
  EXPECT_EQ(overwritten(current(R"(["?","T3"])"), R"(,"sessionOpened":null)"),
            lost(false, "no-ancestry"));
  // Stamps of other types are compared as JavaScript's includes compares them.
  EXPECT_EQ(run("overwrittenSave", {J(R"({"baseline":{"origin":"save","updatedAt":5,"docId":"d"},
                       "working":{"id":"d","updated_at":5},
                       "disk":{"id":"d","updated_at":"T3","edit_sessions_at":"T3",
                               "edit_sessions":[5.0]}})")}),
            lost(false, "built-on-our-save"));
}

// chainFromOpened keeps the non-empty string entries and appends '?' when edit_sessions_at differs
// from updated_at, unless the chain already ends with one; a non-Array or empty chain gives just
// '?'.
TEST(SaveGuard, EditSessionChains) {
  const Case opened[] = {
      {R"({"edit_sessions":["a","b"],"updated_at":"b"})", R"(["a","b","?"])"},
      {R"({"edit_sessions":["a","",5,"b",null],"updated_at":"b","edit_sessions_at":"b"})",
       R"(["a","b"])"},
      {R"({"edit_sessions":["a","?"],"updated_at":"c","edit_sessions_at":"b"})", R"(["a","?"])"},
      {R"({"edit_sessions":"a","updated_at":"b","edit_sessions_at":"b"})", R"(["?"])"},
      {R"({"edit_sessions":[],"updated_at":5,"edit_sessions_at":5})", R"(["?"])"},
      {"null", R"(["?"])"},
  };
  for (const Case& c : opened) EXPECT_EQ(run("chainFromOpened", {J(c.input)}), c.want) << c.input;
  // Current needs edit_sessions_at present and equal to updated_at; an empty chain is still
  // current.
  EXPECT_EQ(run("ancestryCurrent",
                {J(R"({"edit_sessions":[],"updated_at":"x","edit_sessions_at":"x"})")}),
            "true");
  EXPECT_EQ(run("ancestryCurrent", {J(R"({"edit_sessions":[],"updated_at":"x"})")}), "false");

  // nextEditSessions drops entries that are not non-empty strings, then appends the stamp unless
  // it is empty, not a string, or equal to the last entry; a null chain starts from nothing.
  struct Next {
    JsVal chain;
    JsVal stamp;
    const char* want;
  } next[] = {
      {J(R"(["a","b"])"), J(R"("c")"), R"(["a","b","c"])"},
      {J(R"(["a","b"])"), J(R"("b")"), R"(["a","b"])"},
      {J(R"(["a","b"])"), J(R"("")"), R"(["a","b"])"},
      {J(R"(["a","b"])"), J("7"), R"(["a","b"])"},
      {J(R"([1,"","a",["b"]])"), J(R"("a")"), R"(["a"])"},
      {J("null"), J(R"("a")"), R"(["a"])"},
  };
  for (const Next& c : next)
    EXPECT_EQ(run("nextEditSessions", {c.chain, c.stamp}), c.want) << show(c.chain);

  // n stamps s0, s1 and on, with '?' at position first_break; -1 places none.
  auto chain = [](int n, int first_break) {
    Array a;
    for (int i = 0; i < n; ++i)
      a.push_back(i == first_break ? JsVal::ascii("?") : JsVal::ascii("s" + std::to_string(i)));
    return JsVal::array(std::move(a));
  };
  auto first_last = [](const JsVal& v) {
    const Array& a = v.as_array();
    return std::to_string(a.size()) + " " + show(a.front()) + " " + show(a.back());
  };
  auto next_of = [](const JsVal& c, const char* s) {
    return call("nextEditSessions", {c, JsVal::ascii(s)}).value();
  };
  // Capped at 64: with no break among the dropped entries the oldest just falls off, but when a
  // '?' is dropped the kept tail starts with '?'. Worked: 100 stamps, break at 20, plus new make
  // 101; the result is '?', s38 to s99 (62), then new, 64 in all.
  EXPECT_EQ(first_last(next_of(chain(64, -1), "new")), R"(64 "s1" "new")");
  EXPECT_EQ(first_last(next_of(chain(64, 0), "new")), R"(64 "?" "new")");
  EXPECT_EQ(first_last(next_of(chain(64, 1), "new")), R"(64 "?" "new")");
  EXPECT_EQ(first_last(next_of(chain(64, 2), "new")), R"(64 "s1" "new")");
  // A stamp equal to the last entry adds nothing, so nothing is dropped and s0 stays first.
  EXPECT_EQ(first_last(next_of(chain(64, -1), "s63")), R"(64 "s0" "s63")");
  EXPECT_EQ(first_last(next_of(chain(100, 20), "new")), R"(64 "?" "new")");
  EXPECT_EQ(show(next_of(chain(100, 20), "new").as_array()[1]), R"("s38")");
}

// The second argument is a minute offset taken off the time to get the changelog day: 02:30 less
// 300 minutes falls on the previous day. With no baseline the fork is its own lineage, its parent
// is the document, version_seq is 2, and the default change text is used.
TEST(SaveGuard, ForkFields) {
  const char* fork_text =
      "Saved as a copy: this SOP was changed on another computer while it was open here.";
  EXPECT_EQ(
      run("buildForkFields", {J(R"({"forkId":"f1","doc":{"id":"d1","version":"1.2"},
                       "nowIso":"2024-03-01T02:30:00Z"})"),
                              J("300")}),
      std::string(R"({"id":"f1","lineage_id":"f1","parent_version_id":"d1",)") +
          R"("parent_manifest_rev":null,"parent_opened_updated_at":null,)"
          R"("kept_copy":{"of":"d1","from":null,"at":"2024-03-01T02:30:00Z"},)"
          R"("version_seq":2,"version_kind":"incremental","updated_at":"2024-03-01T02:30:00Z",)"
          R"("changelog":[{"version":"1.2","date":"2024-02-29","change":")" +
          fork_text + R"(","version_id":"f1"}]})");
  // A baseline supplies lineage, parent, rev and opened time, and version_seq is its 4 plus 1;
  // keptOf x..y becomes null, .local is cut from keptFrom, and the new entry follows the
  // document's changelog, with an empty version when the document has none; -60 keeps the same
  // day.
  EXPECT_EQ(run("buildForkFields",
                {J(R"({"forkId":"f2","change":"Forked.","keptOf":"x..y","keptFrom":"Lab PC.local",
                       "baseline":{"docId":"d0","lineageId":"L","versionSeq":4,"manifestRev":9,
                                   "updatedAt":"T"},
                       "doc":{"id":"d1","lineage_id":"M","changelog":[{"version":"1.0"}]},
                       "nowIso":"2024-03-01T02:30:00.000Z"})"),
                 J("-60")}),
            R"({"id":"f2","lineage_id":"L","parent_version_id":"d0","parent_manifest_rev":9,)"
            R"("parent_opened_updated_at":"T","kept_copy":{"of":null,"from":"Lab PC",)"
            R"("at":"2024-03-01T02:30:00.000Z"},"version_seq":5,"version_kind":"incremental",)"
            R"("updated_at":"2024-03-01T02:30:00.000Z","changelog":[{"version":"1.0"},)"
            R"({"version":"","date":"2024-03-01","change":"Forked.","version_id":"f2"}]})");
  // No time: the day is empty and the marker has no "at"; a baseline that is not an Object
  // gives the sequence 2.
  EXPECT_EQ(
      run("buildForkFields", {J(R"({"forkId":"f3","baseline":[{"versionSeq":1}],"change":""})")}),
      std::string(R"({"id":"f3","lineage_id":"f3","parent_version_id":null,)") +
          R"("parent_manifest_rev":null,"parent_opened_updated_at":null,)"
          R"("kept_copy":{"of":null,"from":null,"at":null},"version_seq":2,)"
          R"("version_kind":"incremental","updated_at":undefined,"changelog":[{"version":"",)"
          R"("date":"","change":")" +
          fork_text + R"(","version_id":"f3"}]})");
  // Wrong types, an impossible hour, a string offset and a year-1000 time are refused with
  // skip:coerced, while a bare day passes.
  const Case refused[] = {
      {R"({"keptFrom":5,"nowIso":"2024-03-01T02:30:00Z"})", "0"},
      {R"({"keptFrom":["pc"]})", "0"},
      {R"({"nowIso":"2024-03-01"})", "0"},  // a bare day passes through; this must not refuse
      {R"({"nowIso":"2024-03-01T25:00:00Z"})", "0"},
      {R"({"nowIso":"2024-03-01T02:30:00Z"})", R"("0")"},
      {R"({"nowIso":"1000-01-01T00:00:00Z"})", "1"},
      {R"({"nowIso":7})", "0"},
  };
  const char* want[] = {"skip:coerced", "skip:coerced", "ok",          "skip:coerced",
                        "skip:coerced", "skip:coerced", "skip:coerced"};
  for (std::size_t i = 0; i < std::size(refused); ++i) {
    const std::string got = run("buildForkFields", {J(refused[i].input), J(refused[i].want)});
    // Results not starting with skip: count as ok, so only which inputs are refused is checked.
    EXPECT_EQ(got.rfind("skip:", 0) == 0 ? got : "ok", want[i]) << refused[i].input;
  }
}

}  // namespace
}  // namespace morvid
