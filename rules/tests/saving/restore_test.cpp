// Restore and delete-prior played as the host plays them: every branch, the input checks made
// before any request, and each request failed in turn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine_harness.hpp"
#include "saving/machine_tables.hpp"
#include "saving/restore.hpp"
#include "test_util.hpp"

namespace morvid {
namespace {

using testing::Answers;
using testing::Failed;
using testing::Host;
using testing::J;
using testing::play;
using testing::Played;
using testing::show;

// Every request kind a restore may ask the host for, in the order the main path asks them;
// undo-read and undo come only after a failed apply.
const std::vector<std::string> kKinds = {
    "prior-resolve", "prior-hydrate", "prior-read", "writable", "advance", "advanced-read",
    "baseline", "prior-history", "apply", "undo-read", "undo", "consume-read", "consume"};

// Restores v2 onto lineage L1 whose tip is v5, so the id checks and the already-current check all
// pass.
const char* const kInput =
    R"({"tip":{"id":"v5","lineage_id":"L1"},"versionId":"v2","kind":"incremental"})";
const char* const kMain =
    "prior-resolve prior-hydrate prior-read writable advance advanced-read baseline prior-history "
    "apply consume-read consume";
// Baseline 1.5 bumped by the incremental kind gives 1.6, and the change text names 1.1, the
// version from the prior-read answer.
const char* const kRestored =
    R"({"end":"restored","id":"v6","version":"1.6","change":"Restored from v1.1","consumed":true,"genesis":false})";

// Answers for a clean restore: the prior matches the tip's lineage and has a parent, advance
// reports advanced as exactly true, and undo-read names the advanced id v6, which is what lets a
// failed apply be undone.
Answers good() {
  return {{"prior-read", J(R"({"id":"v2","lineage_id":"L1","parent_version_id":"v1","version":"1.1"})")},
          {"advance", J(R"({"id":"v6","advanced":true})")},
          {"advanced-read", J(R"({"id":"v6","parent_version_id":"v5","version":"1.5"})")},
          {"baseline", J(R"({"version":"1.5"})")},
          {"prior-history", J("[]")},
          {"undo-read", JsVal::ascii("v6")}};
}

// Overrides win: every answer in changes is kept and a good() answer is added only for a kind
// changes does not name, so a case changes one reply without repeating the rest.
Host host_with(Answers changes) {
  Answers answers = changes;
  for (const auto& [k, v] : good()) {
    bool seen = false;
    for (const auto& [c, w] : changes) seen = seen || c == k;
    if (!seen) answers.emplace_back(k, v);
  }
  return testing::failing_at(kKinds, answers, testing::kNoFailure, JsVal());
}

// Pins which ids reach each request: the prior id v2 goes to resolve, hydrate, read and consume,
// the kind to advance, and v5, the tip and also the new tip's parent, to baseline.
TEST(Restore, Restores) {
  Host host = host_with({});
  Played p = play("restore", J(kInput), host);
  EXPECT_EQ(p.kinds(), kMain);
  EXPECT_EQ(show(p.end), kRestored);
  EXPECT_EQ(show(p.args_of("prior-resolve")), R"("v2")");
  EXPECT_EQ(show(p.args_of("prior-hydrate")), R"("v2")");
  EXPECT_EQ(show(p.args_of("prior-read")), R"("v2")");
  EXPECT_EQ(show(p.args_of("advance")), R"("incremental")");
  EXPECT_EQ(show(p.args_of("baseline")), R"("v5")");
  EXPECT_EQ(show(p.args_of("apply")),
            R"({"version":"1.6","kind":"incremental","change":"Restored from v1.1"})");
  EXPECT_EQ(show(p.args_of("consume")), R"("v2")");
}

// The id to restore reaches the host's resolve only once it is known to be a safe token.
TEST(Restore, UncheckedIdsAskNothing) {
  // Absent, numeric, empty, slash, parent-directory, a reserved device name and 65 characters:
  // each must end invalid-id with no request played.
  const JsVal bad[] = {JsVal(),          JsVal::number(7),   JsVal::ascii(""),
                       JsVal::ascii("a/b"), JsVal::ascii("../x"), JsVal::ascii("con"),
                       JsVal::ascii(std::string(65, 'v'))};
  for (const JsVal& id : bad) {
    JsVal in = J(kInput);
    *find(in, "versionId") = id;
    Host host = host_with({});
    Played p = play("restore", in, host);
    EXPECT_EQ(p.kinds(), "") << show(id);
    EXPECT_EQ(show(p.end), R"({"end":"failed","why":"invalid-id"})") << show(id);
  }
}

// These fail before any request: no tip gives no-id even with a versionId, a tip without
// lineage_id gives no-lineage, the tip's own id gives already-current, and a missing versionId
// gives invalid-id.
TEST(Restore, InputChecks) {
  struct Case {
    const char* input;
    const char* end;
  } cases[] = {
      {R"({"versionId":"v2"})", R"({"end":"failed","why":"no-id"})"},
      {R"({"tip":{"id":"v5"},"versionId":"v2"})", R"({"end":"failed","why":"no-lineage"})"},
      {R"({"tip":{"id":"v5","lineage_id":"L1"},"versionId":"v5"})",
       R"({"end":"failed","why":"already-current"})"},
      {R"({"tip":{"id":"v5","lineage_id":"L1"}})", R"({"end":"failed","why":"invalid-id"})"},
  };
  for (const Case& c : cases) {
    Host host = host_with({});
    Played p = play("restore", J(c.input), host);
    EXPECT_EQ(p.kinds(), "") << c.input;
    EXPECT_EQ(show(p.end), c.end) << c.input;
  }
}

// Writable answers busy, gone and read-only end with that word and any other, such as locked, ends
// unwritable, each stopping after writable; a prior read with lineage L2 or id v3 fails
// prior-unverified before writable is asked.
TEST(Restore, Branches) {
  const char* to_writable = "prior-resolve prior-hydrate prior-read writable";
  // The new tip read has no parent_version_id, so baseline and prior-history are skipped and the
  // number comes from the new tip.
  const char* no_baseline =
      "prior-resolve prior-hydrate prior-read writable advance advanced-read apply consume-read "
      "consume";
  // Version rows: the unknown kind major restores as revert and still gives 1.6, a label is
  // trimmed and used as is, replacement turns baseline 1.5 into 2.0, a falsy baseline skips
  // prior-history and keeps the new tip's 1.5, and an empty number bumps to 1.1.
  struct Case {
    const char* what;
    const char* input;  // over kInput
    Answers answers;
    const char* kinds;
    const char* end;
  } cases[] = {
      {"busy", "{}", {{"writable", JsVal::ascii("busy")}}, to_writable,
       R"({"end":"failed","why":"busy"})"},
      {"gone", "{}", {{"writable", JsVal::ascii("gone")}}, to_writable,
       R"({"end":"failed","why":"gone"})"},
      {"read-only", "{}", {{"writable", JsVal::ascii("read-only")}}, to_writable,
       R"({"end":"failed","why":"read-only"})"},
      {"locked", "{}", {{"writable", JsVal::ascii("locked")}}, to_writable,
       R"({"end":"failed","why":"unwritable"})"},
      {"prior of another lineage", "{}",
       {{"prior-read", J(R"({"id":"v2","lineage_id":"L2"})")}},
       "prior-resolve prior-hydrate prior-read", R"({"end":"failed","why":"prior-unverified"})"},
      {"prior with another id", "{}", {{"prior-read", J(R"({"id":"v3","lineage_id":"L1"})")}},
       "prior-resolve prior-hydrate prior-read", R"({"end":"failed","why":"prior-unverified"})"},
      {"advance without a safe id", "{}", {{"advance", J(R"({"id":"../v6"})")}},
       "prior-resolve prior-hydrate prior-read writable advance",
       R"({"end":"failed","why":"advance"})"},
      {"major is no kind: revert", R"({"kind":"major"})", {}, kMain,
       R"({"end":"restored","id":"v6","version":"1.6","change":"Restored from v1.1","consumed":true,"genesis":false})"},
      {"label given", R"({"label":"  3.0 "})", {}, kMain,
       R"({"end":"restored","id":"v6","version":"3.0","change":"Restored from v1.1","consumed":true,"genesis":false})"},
      {"replacement from the baseline", R"({"kind":"replacement"})", {}, kMain,
       R"({"end":"restored","id":"v6","version":"2.0","change":"Restored from v1.1","consumed":true,"genesis":false})"},
      {"no baseline: the new tip's number", "{}",
       {{"advanced-read", J(R"({"id":"v6","version":"1.5"})")}}, no_baseline,
       R"({"end":"restored","id":"v6","version":"1.5","change":"Restored from v1.1","consumed":true,"genesis":false})"},
      {"no baseline, no number: bumped", "{}", {{"advanced-read", J(R"({"id":"v6","version":""})")}},
       no_baseline,
       R"({"end":"restored","id":"v6","version":"1.1","change":"Restored from v1.1","consumed":true,"genesis":false})"},
      {"falsy baseline answer", "{}", {{"baseline", JsVal::null()}},
       "prior-resolve prior-hydrate prior-read writable advance advanced-read baseline apply "
       "consume-read consume",
       R"({"end":"restored","id":"v6","version":"1.5","change":"Restored from v1.1","consumed":true,"genesis":false})"},
      {"genesis prior", "{}", {{"prior-read", J(R"({"id":"v2","lineage_id":"L1"})")}},
       "prior-resolve prior-hydrate prior-read writable advance advanced-read baseline "
       "prior-history apply",
       R"({"end":"restored","id":"v6","version":"1.6","change":"Restored an earlier version","consumed":false,"genesis":true})"},
      {"apply failed: undone", "{}", {{"apply", JsVal::ascii("no")}},
       "prior-resolve prior-hydrate prior-read writable advance advanced-read baseline "
       "prior-history apply undo-read undo",
       R"({"end":"failed","why":"apply"})"},
      {"apply failed, another tip now", "{}",
       {{"apply", JsVal::ascii("no")}, {"undo-read", JsVal::ascii("v7")}},
       "prior-resolve prior-hydrate prior-read writable advance advanced-read baseline "
       "prior-history apply undo-read",
       R"({"end":"failed","why":"apply"})"},
      {"apply failed, nothing advanced", "{}",
       {{"apply", JsVal::ascii("no")}, {"advance", J(R"({"id":"v6","advanced":1})")}},
       "prior-resolve prior-hydrate prior-read writable advance advanced-read baseline "
       "prior-history apply",
       R"({"end":"failed","why":"apply"})"},
      {"consume-read not ok", "{}", {{"consume-read", JsVal::ascii("busy")}},
       "prior-resolve prior-hydrate prior-read writable advance advanced-read baseline "
       "prior-history apply consume-read",
       R"({"end":"restored","id":"v6","version":"1.6","change":"Restored from v1.1","consumed":false,"genesis":false})"},
  };
  // Failure rows: after a failed apply, undo runs when advance answered advanced as exactly true
  // and undo-read still names v6, while v7 or advanced 1 skip it; a prior without parent or
  // version ends genesis and unconsumed with a generic change text; a busy consume-read still
  // restores, unconsumed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const JsVal in = testing::merged(J(kInput), J(c.input));
    Host host = host_with(c.answers);
    Played p = play("restore", in, host);
    // No row may raise a host error; every outcome shows in the end value.
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(p.kinds(), c.kinds);
    EXPECT_EQ(show(p.end), c.end);
  }
}

// A baseline version that is an Array is neither bumped nor ignored: the play stops with error
// diverged and asks nothing after baseline.
TEST(Restore, RefusedDisplayNumberDiverges) {
  Host host = host_with({{"baseline", J(R"({"version":[1,5]})")}});
  Played p = play("restore", J(kInput), host);
  EXPECT_EQ(p.error, "diverged");
  EXPECT_EQ(p.kinds(),
            "prior-resolve prior-hydrate prior-read writable advance advanced-read baseline");
}

// fail_each plays once per request of kMain, failing that one with the given answer, and on_error
// holds by position the kinds played and the end expected; the table is run with an error answer,
// an undefined answer and a wrong-shaped one.
TEST(Restore, EachRequestFailed) {
  const JsVal in = J(kInput);
  const std::string to_apply =
      "prior-resolve prior-hydrate prior-read writable advance advanced-read baseline "
      "prior-history apply";
  // Under an error answer the first four requests end with their own reasons, advance,
  // advanced-read, prior-history and consume-read throw, a failed apply is undone, and a failing
  // baseline or consume still leaves the restore done.
  const std::vector<Failed> on_error = {
      {"prior-resolve", R"({"end":"failed","why":"prior-unsafe"})"},
      {"prior-resolve prior-hydrate", R"({"end":"failed","why":"prior-unavailable"})"},
      {"prior-resolve prior-hydrate prior-read", R"({"end":"failed","why":"prior-unverified"})"},
      {"prior-resolve prior-hydrate prior-read writable", R"({"end":"failed","why":"unwritable"})"},
      {"prior-resolve prior-hydrate prior-read writable advance", R"({"end":"threw","at":"advance"})"},
      {"prior-resolve prior-hydrate prior-read writable advance advanced-read",
       R"({"end":"threw","at":"advanced-read"})"},
      // A truthy baseline without a number: bumped from nothing.
      {kMain, R"({"end":"restored","id":"v6","version":"1.1","change":"Restored from v1.1","consumed":true,"genesis":false})"},
      {"prior-resolve prior-hydrate prior-read writable advance advanced-read baseline "
       "prior-history",
       R"({"end":"threw","at":"prior-history"})"},
      {(to_apply + " undo-read undo").c_str(), R"({"end":"failed","why":"apply"})"},
      {(to_apply + " consume-read").c_str(), R"({"end":"threw","at":"consume-read"})"},
      {kMain, R"({"end":"restored","id":"v6","version":"1.6","change":"Restored from v1.1","consumed":false,"genesis":false})"},
  };
  using testing::fail_each;
  using testing::patched;
  fail_each("restore", in, kKinds, good(), testing::error_answer(), kMain, on_error);
  const char* not_consumed =
      R"({"end":"restored","id":"v6","version":"1.6","change":"Restored from v1.1","consumed":false,"genesis":false})";
  // Positions 4, 7 and 9 are advance, prior-history and consume-read: an undefined or wrong-shaped
  // answer there fails advance plainly, still gives the full kRestored end, and leaves the prior
  // unconsumed, instead of throwing.
  const std::vector<std::pair<std::size_t, Failed>> common = {
      {4, {"prior-resolve prior-hydrate prior-read writable advance", R"({"end":"failed","why":"advance"})"}},
      {7, {kMain, kRestored}},
      {9, {(to_apply + " consume-read").c_str(), not_consumed}},
  };
  // For an undefined answer, advanced-read ends no-manifest, and baseline acts as the
  // falsy-baseline row: no prior-history and the new tip's 1.5.
  std::vector<Failed> undef = patched(on_error, common);
  undef = patched(undef, {{5, {"prior-resolve prior-hydrate prior-read writable advance advanced-read",
                               R"({"end":"failed","why":"no-manifest"})"}},
                          {6, {"prior-resolve prior-hydrate prior-read writable advance "
                               "advanced-read baseline apply consume-read consume",
                               R"({"end":"restored","id":"v6","version":"1.5","change":"Restored from v1.1","consumed":true,"genesis":false})"}}});
  fail_each("restore", in, kKinds, good(), JsVal(), kMain, undef);
  // An Object read back as the new tip: no parent to take a baseline from, no number.
  std::vector<Failed> object = patched(on_error, common);
  // Position 5 plays without baseline and prior-history, and 1.1 is the bump from an empty number,
  // as in the branch row.
  object = patched(object, {{5, {"prior-resolve prior-hydrate prior-read writable advance "
                                 "advanced-read apply consume-read consume",
                                 R"({"end":"restored","id":"v6","version":"1.1","change":"Restored from v1.1","consumed":true,"genesis":false})"}}});
  fail_each("restore", in, kKinds, good(), testing::wrong_shape(), kMain, object);
}

// kind_of lowercases the kind and falls back to revert when none is given; given_label trims
// whitespace, including a no-break space and a newline, and yields nothing for a blank or
// non-string label.
TEST(Restore, KindAndLabel) {
  EXPECT_EQ(show(kind_of(J(R"({"kind":"replacement"})"))), R"("replacement")");
  EXPECT_EQ(show(kind_of(J(R"({"kind":"Revert"})"))), R"("revert")");
  EXPECT_EQ(show(kind_of(JsVal())), R"("revert")");
  EXPECT_FALSE(given_label(J(R"({"label":" \t"})")));
  EXPECT_FALSE(given_label(J(R"({"label":3})")));
  EXPECT_EQ(to_utf8(*given_label(J(R"({"label":"\u00a02.1\n"})"))), "2.1");
}

// Request kinds of a delete-prior, in main-path order; relink repeats once per child, and bin and
// unlink are alternatives.
const std::vector<std::string> kPriorKinds = {"lineage", "relink", "resolve", "bin", "unlink",
                                              "tip-history"};
const char* const kPriorIn = R"({"versionId":"v2","tipId":"v5","bin":true})";

// The target v2 is not the tip and has two children, so deleting it first relinks c1 and c2.
Answers lineage_with_children() {
  return {{"lineage", J(R"({"target":{"isTip":false},"current":"v5","children":["c1","c2"]})")}};
}

TEST(DeletePrior, Deletes) {
  Host host = testing::failing_at(kPriorKinds, lineage_with_children(), testing::kNoFailure, JsVal());
  Played p = play("deletePrior", J(kPriorIn), host);
  EXPECT_EQ(p.kinds(), "lineage relink relink resolve bin tip-history");
  EXPECT_EQ(show(p.end), R"({"end":"deleted","deleted":"v2","relinked":["c1","c2"]})");

  Host unlinking = testing::failing_at(kPriorKinds, lineage_with_children(), testing::kNoFailure, JsVal());
  // bin is 1 rather than true, so unlink is asked instead of bin.
  Played q = play("deletePrior", J(R"({"versionId":"v2","tipId":"v5","bin":1})"), unlinking);
  EXPECT_EQ(q.kinds(), "lineage relink relink resolve unlink tip-history");
}

// Bad ids, and deleting the tip by id, ask nothing; after lineage, a merely truthy isTip or a
// current equal to v2 means the tip, a falsy target or an Array answer ends gone, and children
// that are not an Array relink nothing.
TEST(DeletePrior, Checks) {
  struct Case {
    const char* input;
    JsVal lineage;
    const char* kinds;
    const char* end;
  } cases[] = {
      {R"({"versionId":"../v2","tipId":"v5"})", JsVal(), "", R"({"end":"failed","why":"invalid-id"})"},
      {R"({"versionId":2,"tipId":2})", JsVal(), "", R"({"end":"failed","why":"invalid-id"})"},
      {R"({"versionId":"v5","tipId":"v5"})", JsVal(), "", R"({"end":"failed","why":"current"})"},
      {kPriorIn, J(R"({"target":{"isTip":1}})"), "lineage", R"({"end":"failed","why":"current"})"},
      {kPriorIn, J(R"({"target":{},"current":"v2"})"), "lineage", R"({"end":"failed","why":"current"})"},
      {kPriorIn, J(R"({"target":0})"), "lineage", R"({"end":"failed","why":"gone"})"},
      {kPriorIn, J(R"([{"target":{}}])"), "lineage", R"({"end":"failed","why":"gone"})"},
      {kPriorIn, J(R"({"target":{},"children":{"0":"c1"}})"), "lineage resolve bin tip-history",
       R"({"end":"deleted","deleted":"v2","relinked":[]})"},
  };
  for (const Case& c : cases) {
    Host host = testing::failing_at(kPriorKinds, {{"lineage", c.lineage}}, testing::kNoFailure, JsVal());
    Played p = play("deletePrior", J(c.input), host);
    EXPECT_EQ(p.kinds(), c.kinds) << c.input << show(c.lineage);
    EXPECT_EQ(show(p.end), c.end) << c.input << show(c.lineage);
  }
}

// By position: an error answer makes lineage throw, each relink fail as relink, resolve as unsafe
// and bin as remove, while a failing tip-history leaves the delete done.
TEST(DeletePrior, EachRequestFailed) {
  const char* main = "lineage relink relink resolve bin tip-history";
  const std::vector<Failed> on_error = {
      {"lineage", R"({"end":"threw","at":"lineage"})"},
      {"lineage relink", R"({"end":"failed","why":"relink"})"},
      {"lineage relink relink", R"({"end":"failed","why":"relink"})"},  // c1 stays relinked
      {"lineage relink relink resolve", R"({"end":"failed","why":"unsafe"})"},
      {"lineage relink relink resolve bin", R"({"end":"failed","why":"remove"})"},
      {main, R"({"end":"deleted","deleted":"v2","relinked":["c1","c2"]})"},
  };
  const JsVal in = J(kPriorIn);
  testing::fail_each("deletePrior", in, kPriorKinds, lineage_with_children(),
                     testing::error_answer(), main, on_error);
  // Undefined and wrong-shaped answers change only the lineage outcome, to gone; every later
  // request fails as under an error answer.
  const std::vector<Failed> other =
      testing::patched(on_error, {{0, {"lineage", R"({"end":"failed","why":"gone"})"}}});
  testing::fail_each("deletePrior", in, kPriorKinds, lineage_with_children(), JsVal(), main, other);
  testing::fail_each("deletePrior", in, kPriorKinds, lineage_with_children(),
                     testing::wrong_shape(), main, other);
}

}  // namespace
}  // namespace morvid
