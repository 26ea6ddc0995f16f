// The edit-save machine played as the host plays it: the clean save, every branch of the
// decision, and each request failed in turn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine_harness.hpp"
#include "saving/machine_tables.hpp"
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

// Every kind the save may ask. failing_at registers a handler only for the kinds in this list, and
// it answers "ok" to any listed kind that has no entry in the answers.
const std::vector<std::string> kKinds = {
    "open", "is-proposal", "is-held", "merge", "still-draft", "precheck", "fork", "fork-baseline",
    "fold-read", "fold-write", "kept-marker", "edit-sessions", "seal", "baseline"};

// The request order for an established binding. still-draft, fold-read and fold-write are not
// asked, and fork stays out while the precheck reports no divergence.
const char* const kClean =
    "open is-proposal is-held merge precheck kept-marker edit-sessions seal baseline";
// The request order for a draft that finalises: still-draft follows merge, and fold-read then
// fold-write follow the precheck, before the marker, the sessions, the seal and the baseline. It
// is also the main path that EachRequestFailed fails one request at a time.
const char* const kDraft =
    "open is-proposal is-held merge still-draft precheck fold-read fold-write kept-marker "
    "edit-sessions seal baseline";

// Answers for a clean save. The open document's path equals kDraftInput's path, the precheck says
// unchanged and materialised, and fold-read reports a pending version with no parent, which lets
// fold-write run. Kinds left out, such as seal and baseline, answer "ok" through failing_at.
Answers good() {
  return {{"open", J(R"({"path":"/lib/a.sop"})")},
          {"is-proposal", JsVal::boolean(false)},
          {"is-held", JsVal::boolean(false)},
          {"merge", JsVal::boolean(true)},
          {"still-draft", JsVal::boolean(true)},
          {"precheck", J(R"({"verdict":"unchanged","reason":"same","materialized":true})")},
          {"fork", JsVal::boolean(true)},
          {"fold-read", J(R"({"version_pending":true,"parent_version_id":null})")}};
}

// Builds a host that answers good() overridden by changes. failing_at takes the first entry it
// finds for a kind, so the combined list is walked from its end and only the first sighting of
// each kind is kept. For example, good()'s unchanged precheck plus a diverged one in changes
// leaves only the diverged answer.
Host host_with(Answers changes) {
  Answers answers = good();
  answers.insert(answers.end(), changes.begin(), changes.end());
  // The later answer of a kind wins.
  Answers last;
  // Walks in reverse, so the entries appended from changes are seen before the defaults.
  for (auto it = answers.rbegin(); it != answers.rend(); ++it) {
    bool seen = false;
    // A linear scan of the kinds already kept; the lists are short, so the quadratic cost does not
    // matter.
    for (const auto& [k, v] : last) seen = seen || k == it->first;
    if (!seen) last.emplace_back(*it);
  }
  // kNoFailure gives no request position the bad answer, so the JsVal() passed here is never
  // handed out.
  return testing::failing_at(kKinds, last, testing::kNoFailure, JsVal());
}

// An established binding with no finalize request, so the save ends with finalized false.
const char* const kEstablished = R"({"binding":{"state":"established"}})";
// A draft binding whose path equals the open document's path in good(), asking to finalise and
// allowing a visible fork. A different open path ends the save as failed.
const char* const kDraftInput =
    R"({"binding":{"state":"draft","path":"/lib/a.sop"},"finalize":true,"mayForkVisible":true})";

// A precheck answer reporting that the file changed on disk. With a draft that may fork, it sends
// the save down the fork branch.
JsVal diverged(bool materialized = true) {
  return obj({{"verdict", JsVal::ascii("diverged")},
              {"reason", JsVal::ascii("content-changed")},
              {"materialized", JsVal::boolean(materialized)}});
}

// Plays both clean saves: the established one does not finalise, and the draft one does.
TEST(EditSave, CleanSave) {
  Host host = host_with({});
  Played p = play("editSave", J(kEstablished), host);
  EXPECT_EQ(p.kinds(), kClean);
  EXPECT_EQ(show(p.end), R"({"end":"saved","finalized":false})");
  // Checks that no request in the established save carries an "a" member; show(r) prints any
  // request that does.
  for (const JsVal& r : p.requests) EXPECT_TRUE(get(r, "a").is_undefined()) << show(r);

  Host draft = host_with({});
  Played q = play("editSave", J(kDraftInput), draft);
  EXPECT_EQ(q.kinds(), kDraft);
  // Only the draft input, with finalize true and fold-write answered "ok", ends finalized.
  EXPECT_EQ(show(q.end), R"({"end":"saved","finalized":true})");
}

TEST(EditSave, Branches) {
  // One branch per row: its label, the machine input, the answers that override good(), the
  // request kinds expected in order, and the expected end. Several rows probe strict types: merge
  // answered with the text "true" ends not-merged, and mayForkVisible 1 with a diverged precheck
  // refuses, while an Array open answer still counts as a document.
  struct Case {
    const char* what;
    const char* input;
    Answers answers;
    const char* kinds;
    const char* end;
  } cases[] = {
      {"read-only", R"({"viewOnly":1,"binding":{}})", {}, "", R"({"end":"view-only"})"},
      {"no document", kEstablished, {{"open", JsVal::null()}}, "open", R"({"end":"missing"})"},
      {"a text is no document", kEstablished, {{"open", JsVal::ascii("ok")}}, "open",
       R"({"end":"missing"})"},
      {"an Array is a document", kEstablished, {{"open", J("[]")}}, kClean,
       R"({"end":"saved","finalized":false})"},
      {"no binding", R"({"binding":0})", {}, "open", R"({"end":"unbound"})"},
      {"draft bound elsewhere", kDraftInput, {{"open", J(R"({"path":"/lib/b.sop"})")}}, "open",
       R"({"end":"failed"})"},
      {"not merged", kEstablished, {{"merge", JsVal::ascii("true")}},
       "open is-proposal is-held merge", R"({"end":"not-merged"})"},
      {"no longer a draft", kDraftInput, {{"still-draft", JsVal::boolean(false)}},
       "open is-proposal is-held merge still-draft",
       R"({"end":"refused","reason":"changed","retryable":false})"},
      {"precheck of the wrong shape", kEstablished, {{"precheck", JsVal::ascii("unchanged")}},
       "open is-proposal is-held merge precheck", R"({"end":"failed"})"},
      {"changed on disk: forked", kDraftInput, {{"precheck", diverged()}},
       "open is-proposal is-held merge still-draft precheck fork fork-baseline",
       R"({"end":"forked"})"},
      {"fork not written", kDraftInput, {{"precheck", diverged()}, {"fork", JsVal::ascii("ok")}},
       "open is-proposal is-held merge still-draft precheck fork", R"({"end":"fork-failed"})"},
      {"fork baseline failed after the fork", kDraftInput,
       {{"precheck", diverged()}, {"fork-baseline", JsVal::ascii("error")}},
       "open is-proposal is-held merge still-draft precheck fork fork-baseline",
       R"({"end":"failed"})"},
      {"may not fork: 1 is not true", R"({"binding":{"state":"x"},"mayForkVisible":1})",
       {{"precheck", diverged()}}, "open is-proposal is-held merge precheck",
       R"({"end":"refused","reason":"content-changed","retryable":false})"},
      {"a proposal never forks and never asks is-held", kDraftInput,
       {{"precheck", diverged()}, {"is-proposal", JsVal::boolean(true)}},
       "open is-proposal merge still-draft precheck",
       R"({"end":"refused","reason":"content-changed","retryable":false})"},
      {"a proposal is never finalised", kDraftInput, {{"is-proposal", JsVal::boolean(true)}},
       "open is-proposal merge still-draft precheck kept-marker edit-sessions seal baseline",
       R"({"end":"saved","finalized":false})"},
      {"held: no fork", kDraftInput, {{"precheck", diverged()}, {"is-held", JsVal::boolean(true)}},
       "open is-proposal is-held merge still-draft precheck",
       R"({"end":"refused","reason":"content-changed","retryable":false})"},
      {"held: not finalised", kDraftInput, {{"is-held", JsVal::boolean(true)}},
       "open is-proposal is-held merge still-draft precheck kept-marker edit-sessions seal "
       "baseline",
       R"({"end":"saved","finalized":false})"},
      {"unknown and not materialised", kEstablished,
       {{"precheck", J(R"({"verdict":"unknown","materialized":false})")}},
       "open is-proposal is-held merge precheck",
       R"({"end":"refused","reason":"syncing","retryable":true})"},
      {"unknown, may not fork", kEstablished,
       {{"precheck", J(R"({"verdict":"unknown","reason":"stat-failed"})")}},
       "open is-proposal is-held merge precheck",
       R"({"end":"refused","reason":"stat-failed","retryable":true})"},
      {"no verdict", kEstablished, {{"precheck", J("[]")}},
       "open is-proposal is-held merge precheck",
       R"({"end":"refused","reason":"no-verdict","retryable":false})"},
      {"benign change seals", kEstablished,
       {{"precheck", J(R"({"verdict":"benign","reason":"touched"})")}}, kClean,
       R"({"end":"saved","finalized":false})"},
      {"fold check fails: no fold-write", kDraftInput,
       {{"fold-read", J(R"({"version_pending":true,"parent_version_id":"v1"})")}},
       "open is-proposal is-held merge still-draft precheck fold-read kept-marker edit-sessions "
       "seal baseline",
       R"({"end":"saved","finalized":false})"},
      {"fold-write not ok", kDraftInput, {{"fold-write", JsVal::boolean(true)}}, kDraft,
       R"({"end":"saved","finalized":false})"},
      {"seal failed after the marker and the chain", kEstablished, {{"seal", JsVal::ascii("OK")}},
       "open is-proposal is-held merge precheck kept-marker edit-sessions seal",
       R"({"end":"failed"})"},
  };
  // Each row gets a fresh host built from good() plus the row's overrides.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Host host = host_with(c.answers);
    Played p = play("editSave", J(c.input), host);
    // An empty error means the machine played to an end without the harness reporting an error,
    // even on the failing branches.
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(p.kinds(), c.kinds);
    EXPECT_EQ(show(p.end), c.end);
  }
}

// Fails each of the twelve kDraft requests in turn with three kinds of bad answer, and checks
// where the save stops and how it ends.
TEST(EditSave, EachRequestFailed) {
  const JsVal in = J(kDraftInput);
  const char* failed = R"({"end":"failed"})";
  const char* saved = R"({"end":"saved","finalized":true})";
  const char* unfolded = R"({"end":"saved","finalized":false})";
  // When fold-read fails, fold-write is skipped, but the save still seals and takes its baseline,
  // only without finalising.
  const char* no_fold_write =
      "open is-proposal is-held merge still-draft precheck fold-read kept-marker edit-sessions "
      "seal baseline";
  // When seal fails, baseline is not asked and the save ends failed, even though the marker and
  // the sessions were already written.
  const char* to_seal =
      "open is-proposal is-held merge still-draft precheck fold-read fold-write kept-marker "
      "edit-sessions seal";
  // Row k is the outcome when the k-th kDraft request is answered "error". Any failure up to the
  // precheck ends failed, and a failed fold step only loses finalisation. Failures of the
  // kept-marker, edit-sessions and baseline requests are passed over and the save still finalises;
  // only a failed seal ends failed.
  const std::vector<Failed> on_error = {
      {"open", failed},
      {"open is-proposal", failed},
      {"open is-proposal is-held", failed},
      {"open is-proposal is-held merge", failed},
      {"open is-proposal is-held merge still-draft", failed},
      {"open is-proposal is-held merge still-draft precheck", failed},
      {no_fold_write, unfolded},
      {kDraft, unfolded},
      {kDraft, saved},
      {kDraft, saved},
      {to_seal, failed},
      {kDraft, saved},
  };
  Answers answers = good();
  using testing::fail_each;
  // fail_each first plays the draft with no failure and asserts that it follows kDraft, then
  // replays it once per row.
  fail_each("editSave", in, kKinds, answers, testing::error_answer(), kDraft, on_error);
  const char* changed = R"({"end":"refused","reason":"changed","retryable":false})";
  // No answer at all mostly reads as absent or false. A missing document ends missing, and
  // is-proposal and is-held count as unset, so the save completes and finalises. merge counts as
  // not merged and still-draft as changed; the later rows keep the "error" outcomes.
  fail_each("editSave", in, kKinds, answers, JsVal(), kDraft,
            testing::patched(on_error, {{0, {"open", R"({"end":"missing"})"}},
                                        {1, {kDraft, saved}},
                                        {2, {kDraft, saved}},
                                        {3, {"open is-proposal is-held merge", R"({"end":"not-merged"})"}},
                                        {4, {"open is-proposal is-held merge still-draft", changed}}}));
  // An Object where a text or a Bool belongs: the open document has no path for the draft.
  fail_each("editSave", in, kKinds, answers, testing::wrong_shape(), kDraft,
            testing::patched(on_error, {{1, {kDraft, saved}},
                                        {2, {kDraft, saved}},
                                        {3, {"open is-proposal is-held merge", R"({"end":"not-merged"})"}},
                                        {4, {"open is-proposal is-held merge still-draft", changed}},
                                        {5, {"open is-proposal is-held merge still-draft precheck",
                                             R"({"end":"refused","reason":"no-verdict","retryable":false})"}}}));
}

}  // namespace
}  // namespace morvid
