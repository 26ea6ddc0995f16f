// Version approval played as the host plays it: the three sources along their main paths and
// every failure branch, the claim of review and edit items, the exact answers each branch
// needs, and the `===` comparisons that decide whether a draft may replace the tip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dispatch/machine.hpp"
#include "machine_harness.hpp"
#include "review/approve_version.hpp"
#include "test_util.hpp"
#include "value/val_ops.hpp"

namespace morvid {
namespace {

using testing::Host;
using testing::J;
using testing::play;
using testing::Played;
using testing::show;

// Each test builds a Host whose answers, keyed by request kind, let every source publish cleanly,
// overrides a few answers or draft entries, and plays "approveVersion" through approve_with. It
// then checks the space-separated list of request kinds asked and the shown end. Table-driven
// groups go through Row and play_rows, which build a fresh host for each row so overrides never
// leak between rows, and the expected kinds come from the path strings built from kLive and
// until_copy. A few tests call publishable and parent_was_edited directly, and others use
// next_text and replay_text to check input and trace validation and what a replay reports.
const char* const kTip = R"({"id":"v1","lineage_id":"L1"})";
// The tip as "tip-now" reports it after the copy: the same id and lineage as kTip, plus sha "s1"
// and updated_at "U1". These match the review draft's parent_content_sha256 and parent_updated_at,
// so by default the parent counts as unedited and the end has edited false.
const char* const kFresh = R"({"id":"v1","lineage_id":"L1","sha":"s1","updated_at":"U1"})";

// The draft copies, as "temp-read" answers them, made from the tip above.
const char* draft_of(const std::string& source) {
  // A proposal draft sits in its lineage's folder, with dir equal to lineage_id "L1", and is
  // marked pending_publish with no parent hash, so whether its parent was edited falls to the
  // host's editedAfterDraft flag.
  if (source == "proposal")
    return R"({"stem":"v2","dir":"L1","id":"v2","lineage_id":"L1","updated_at":"D1",)"
           R"("pending_publish":true,"parent_version_id":"v1"})";
  // A held review draft records both the parent hash and the parent's updated_at, and both match
  // kFresh, so the parent counts as edited only when a row changes the "tip-now" answer.
  if (source == "review")
    return R"({"stem":"v2","dir":"held","id":"v2","lineage_id":"L1","updated_at":"D1",)"
           R"("version_pending":true,"parent_version_id":"v1","parent_content_sha256":"s1",)"
           R"("parent_updated_at":"U1"})";
  // Any source other than the two above falls through to the edit copy, whose stem and id are both
  // "e1". It names its parent through edit_of rather than parent_version_id and records no
  // parent_updated_at.
  return R"({"stem":"e1","dir":"held","id":"e1","lineage_id":"L1","updated_at":"D1",)"
         R"("edit_of":"v1","parent_content_sha256":"s1"})";
}

// Builds the input with id "v2", expectUpdatedAt "D1" (equal to every draft's updated_at) and a
// fixed now of 1700000000000 ms; with_keys then lays the extra entries over it, so a row's
// {"land":false} replaces the default true.
JsVal input(const std::string& source, const std::string& extra = "{}") {
  return testing::with_keys(J(R"({"source":")" + source +
                R"(","id":"v2","expectUpdatedAt":"D1","land":true,"now":1700000000000})"),
              extra);
}

// A host on which every source publishes cleanly.
Host publishing(const std::string& source) {
  // Answers each kind the main paths ask, and also kinds only some rows reach, so a failure row
  // needs to override only the one kind it breaks.
  Host h;
  // Twenty kinds answer "ok". They include drop-temp, trash and the sleep between finish retries,
  // which no main path asks.
  for (const char* ok :
       {"claim-create",  "claim-remove", "release",        "write-waiting", "tip-hydrate",
        "copy",          "drop-temp",    "archive",        "stamp",         "replace",
        "backup",        "stamp-edit",   "record-done",    "trash",         "unlink-src",
        "clear-markers", "local-tidy",   "record-version", "sleep",         "remove-source"})
    h.on(ok, JsVal::ascii("ok"));
  // Three lookup kinds answer "found": "find" serves review and edit, "prop-find" serves the
  // proposal, and "tip-find" serves every source.
  for (const char* found : {"find", "prop-find", "tip-find"}) h.on(found, JsVal::ascii("found"));
  // Each remaining kind gets its typed answer: lineage "L1" matching the drafts, is-proposal as
  // the Bool true, read-done null, the tip and fresh tip as Objects, and temp-read the draft for
  // this source. Each on call returns the host, so the calls chain.
  h.on("prop-lineage", JsVal::ascii("L1"))
      .on("is-proposal", JsVal::boolean(true))
      .on("read-done", JsVal::null())
      .on("tip-resolve", J(kTip))
      .on("temp-read", J(draft_of(source)))
      .on("tip-now", J(kFresh))
      .on("finish", JsVal::ascii("finalized"));
  return h;
}

// Overrides the host's answers from a JSON Object: "kind": answer, or "kind*": [answers in
// order, the last repeating].
void answer(Host& h, const std::string& overrides) {
  const JsVal more = J(overrides);
  for (const Entry& e : more.as_object()) {
    std::string kind = to_utf8(e.key);
    // A trailing '*' marks a sequence: the mark is stripped and the Array is passed whole. For
    // example, {"unlink-src*":["error","ok"]} fails the first unlink and succeeds on every later
    // one.
    if (!kind.empty() && kind.back() == '*') {
      kind.pop_back();
      h.on(kind, e.value.as_array());
    } else {
      // Any other value, including an Array under a key without '*', becomes the single answer for
      // that kind; the "prop-lineage" row with ["L1"] relies on this.
      h.on(kind, e.value);
    }
  }
}

// Wraps version_approval_replay_end as the end mapping that play takes for replays; as
// ReplayDropsWhy shows, a replayed failure keeps "end" but loses "why".
JsVal replay_end(JsVal end) {
  return version_approval_replay_end(std::move(end));
}

// Plays "approveVersion" against the host. The Played result holds the requests asked, their
// kinds, the trace, any error and the end.
Played approve_with(const JsVal& in, Host& host) {
  return play("approveVersion", in, host, replay_end);
}

// Locating the tip takes these three asks on every source: the proposal asks them after reading
// its lineage, and review and edit ask them after creating their claim.
const char* const kLive = "tip-find tip-resolve tip-hydrate";
// The proposal never claims or releases. It keeps the old tip with archive and clears its source
// with a single remove-source instead of record-done and the unlink steps.
const std::string kProposalPath =
    std::string("prop-find prop-lineage ") + kLive +
    " is-proposal copy temp-read tip-now archive stamp replace remove-source record-version";
// Review claims first and releases last, and keeps the old tip with archive as the proposal does.
// After replace it clears its source through record-done, unlink-src, clear-markers and local-tidy
// before recording the version.
const std::string kReviewPath =
    std::string("find claim-create ") + kLive +
    " copy temp-read tip-now archive stamp replace record-done unlink-src clear-markers "
    "local-tidy record-version release";
// An edit keeps the old tip with backup and writes it through stamp-edit instead of archive and
// stamp. It never asks record-version.
const std::string kEditPath =
    std::string("find claim-create ") + kLive +
    " copy temp-read tip-now backup stamp-edit replace record-done unlink-src clear-markers "
    "local-tidy release";
// The end of a clean publish from a proposal or a review; an edit ends with "edited" instead and
// has no edited key.
const char* const kPublished = R"({"end":"published","edited":false,"left":false})";

// One table row: the source picks the draft and the default host, the three JSON strings are
// Objects laid over the input, host and draft, and kinds and end are what the run must produce.
struct Row {
  // Passed to SCOPED_TRACE so a failing expectation names its row.
  const char* name;
  const char* source;
  std::string input;    // entries set on the source's input
  std::string answers;  // overrides of the publishing host
  std::string draft;    // entries set on the draft copy ("{}": as made)
  std::string kinds;    // the requests asked, in order
  // The expected end, compared as text against show of the played end.
  const char* end;
};

// Each row gets a fresh host, so no answer carries over to the next row. The edited draft is set
// as temp-read first and the row's answers after it, so a "temp-read" key in the answers would
// replace that draft.
void play_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Host host = publishing(row.source);
    host.on("temp-read", testing::with_keys(J(draft_of(row.source)), row.draft));
    answer(host, row.answers);
    Played p = approve_with(input(row.source, row.input), host);
    EXPECT_EQ(p.kinds(), row.kinds);
    EXPECT_EQ(show(p.end), row.end);
  }
}

// The expected kinds up to and including locating the tip, e.g. until_copy("find claim-create")
// gives "find claim-create tip-find tip-resolve tip-hydrate".
std::string until_copy(const char* head) {
  return std::string(head) + " " + kLive;
}

TEST(ApproveVersion, MainPaths) {
  // With finalize, review adds "finish" after record-version and a finalized key to the end. With
  // hasTrash it asks trash where unlink-src stood. The proposal and edit rows show that land,
  // finalize and hasTrash change neither their asks nor their ends.
  play_rows({
      {"proposal", "proposal", "{}", "{}", "{}", kProposalPath, kPublished},
      {"a proposal ignores land, the claim and finalising", "proposal",
       R"({"land":false,"finalize":true,"hasTrash":true})", "{}", "{}", kProposalPath, kPublished},
      {"review", "review", "{}", "{}", "{}", kReviewPath, kPublished},
      {"review finalised", "review", R"({"finalize":true})", "{}", "{}",
       until_copy("find claim-create") +
           " copy temp-read tip-now archive stamp replace record-done unlink-src clear-markers "
           "local-tidy record-version finish release",
       R"({"end":"published","edited":false,"left":false,"finalized":true})"},
      {"review with a trash", "review", R"({"hasTrash":true})", "{}", "{}",
       until_copy("find claim-create") +
           " copy temp-read tip-now archive stamp replace record-done trash clear-markers "
           "local-tidy record-version release",
       kPublished},
      {"edit", "edit", "{}", "{}", "{}", kEditPath, R"({"end":"edited","left":false})"},
      {"an edit never finalises nor records a version", "edit", R"({"finalize":true})", "{}", "{}",
       kEditPath, R"({"end":"edited","left":false})"},
  });
}

TEST(ApproveVersion, StampEditLists) {
  // Only stamp-edit carries arguments: the keep and drop key lists, checked as exact text, so any
  // change to their members or their order fails the test.
  Host host = publishing("edit");
  Played p = approve_with(input("edit"), host);
  EXPECT_EQ(show(p.args_of("stamp-edit")),
            R"({"keep":["id","lineage_id","parent_version_id","version","version_seq",)"
            R"("version_kind","version_pending","pending_publish","created_at","changelog",)"
            R"("version_history","kept_copy","prior_lineage_id","pre_merge_parent_version_id",)"
            R"("merge_layers","manifest_rev"],)"
            R"("drop":["edit_of","parent_content_sha256","parent_updated_at","restored_from"]})");
  // Every other ask goes without arguments.
  for (const JsVal& r : p.requests) {
    // Each request is an Object with the kind under "k" and any arguments under "a". stamp-edit is
    // skipped here because its arguments were checked above.
    if (is_string_eq(get(r, "k"), "stamp-edit")) continue;
    EXPECT_TRUE(get(r, "a").is_undefined()) << show(r);
  }
}

TEST(ApproveVersion, ReviewClaimAndWaiting) {
  // When an existing claim (EEXIST) is read back and still holds, the run ends "already" with no
  // release, since this run never got the claim.
  const std::string blocked = "find claim-create claim-read";
  // With now 1700000000000, an approve claim at 1699999400000 is 600000 ms old and still blocks.
  // Without a clock, even one at 1600000000000 blocks. A claim at 0 is removed and the create
  // retried, three rounds in all before "already". A discard claim yields at any age. A land of 1
  // is not exactly true, so it too leads to write-waiting.
  play_rows({
      {"not found", "review", "{}", R"({"find":"missing"})", "{}", "find read-done",
       R"({"end":"already"})"},
      {"a live approval claim blocks, nothing to release", "review", "{}",
       R"({"claim-create":"EEXIST","claim-read":{"op":"approve","at":1699999400000}})", "{}",
       blocked, R"({"end":"already"})"},
      {"without a clock every claim looks fresh", "edit", R"({"now":null})",
       R"({"claim-create":"EEXIST","claim-read":{"op":"approve","at":1600000000000}})", "{}",
       blocked, R"({"end":"already"})"},
      {"a discard claim of any age yields", "review", R"({"land":false})",
       R"({"claim-create*":["EEXIST","ok"],"claim-read":{"op":"discard","at":1700000000000}})",
       "{}", "find claim-create claim-read claim-remove claim-create write-waiting release",
       R"({"end":"waiting"})"},
      {"three removable claims", "review", "{}",
       R"({"claim-create":"EEXIST","claim-read":{"op":"approve","at":0}})", "{}",
       "find claim-create claim-read claim-remove claim-create claim-read claim-remove "
       "claim-create claim-read claim-remove",
       R"({"end":"already"})"},
      {"not landing marks the item waiting", "review", R"({"land":1})", "{}", "{}",
       "find claim-create write-waiting release", R"({"end":"waiting"})"},
      // A failed write of the waiting marker is reported, not taken for sent-for-review.
      {"write-waiting fails (review)", "review", R"({"land":false})",
       R"({"write-waiting":"error"})", "{}", "find claim-create write-waiting release",
       R"({"end":"failed","why":"write-waiting"})"},
      {"write-waiting fails (edit)", "edit", R"({"land":false})", R"({"write-waiting":"EACCES"})",
       "{}", "find claim-create write-waiting release",
       R"({"end":"failed","why":"write-waiting"})"},
  });
}

// Each row breaks one answer or one draft entry and checks where the run stops. Once copy has been
// asked, every failure asks drop-temp, and review and edit then release the claim, which the
// proposal never holds.
TEST(ApproveVersion, Failures) {
  // The asks up to reading the draft copy, shared by the rows that fail on the draft.
  const std::string review_copy = until_copy("find claim-create") + " copy temp-read";
  const std::string proposal_copy =
      until_copy("prop-find prop-lineage") + " is-proposal copy temp-read";
  // A held draft whose stem is "v2 copy 2" passes only when syncCopy is exactly true, and a
  // proposal copy fails either way. "changed" compares the draft's updated_at with expectUpdatedAt
  // "D1". "stale" compares the draft's parent_version_id or edit_of with the tip id "v1". A fresh
  // tip with another id, or one that is not an Object, counts as moved.
  play_rows({
      {"proposal gone", "proposal", "{}", R"({"prop-find":"gone"})", "{}", "prop-find",
       R"({"end":"failed","why":"gone"})"},
      {"proposal lineage empty", "proposal", "{}", R"({"prop-lineage":""})", "{}",
       "prop-find prop-lineage", R"({"end":"failed","why":"unreadable"})"},
      {"proposal lineage not a String", "proposal", "{}", R"({"prop-lineage":["L1"]})", "{}",
       "prop-find prop-lineage", R"({"end":"failed","why":"unreadable"})"},
      {"no tip (proposal)", "proposal", "{}", R"({"tip-find":"missing"})", "{}",
       "prop-find prop-lineage tip-find", R"({"end":"failed","why":"no-tip"})"},
      {"no tip (review)", "review", "{}", R"({"tip-find":"missing"})", "{}",
       "find claim-create tip-find release", R"({"end":"failed","why":"no-tip"})"},
      {"tip not an Object", "review", "{}", R"({"tip-resolve":"v1"})", "{}",
       "find claim-create tip-find tip-resolve release", R"({"end":"failed","why":"tip"})"},
      {"tip in the cloud", "edit", "{}", R"({"tip-hydrate":"error"})", "{}",
       until_copy("find claim-create") + " release", R"({"end":"failed","why":"tip-cloud"})"},
      {"not a proposal", "proposal", "{}", R"({"is-proposal":"true"})", "{}",
       until_copy("prop-find prop-lineage") + " is-proposal",
       R"({"end":"failed","why":"not-a-version"})"},
      {"copy fails", "review", "{}", R"({"copy":"error"})", "{}",
       until_copy("find claim-create") + " copy drop-temp release",
       R"({"end":"failed","why":"copy"})"},
      {"draft copy not an Object", "review", "{}", R"({"temp-read":"error"})", "{}",
       review_copy + " drop-temp release", R"({"end":"failed","why":"mismatch"})"},
      {"a sync-conflict copy of a held draft", "review", "{}", "{}",
       R"({"stem":"v2 copy 2","syncCopy":true})", kReviewPath, kPublished},
      {"a sync-conflict flag is only true", "review", "{}", "{}",
       R"({"stem":"v2 copy 2","syncCopy":"true"})", review_copy + " drop-temp release",
       R"({"end":"failed","why":"mismatch"})"},
      {"a proposal copy must be its own file", "proposal", "{}", "{}",
       R"({"stem":"v2 copy 2","syncCopy":true})", proposal_copy + " drop-temp",
       R"({"end":"failed","why":"mismatch"})"},
      {"a proposal lies in its lineage's folder", "proposal", "{}", "{}", R"({"dir":"L2"})",
       proposal_copy + " drop-temp", R"({"end":"failed","why":"mismatch"})"},
      {"changed since the approver saw it", "review", "{}", "{}", R"({"updated_at":"D0"})",
       review_copy + " drop-temp release", R"({"end":"failed","why":"changed"})"},
      {"not pending", "review", "{}", "{}", R"({"version_pending":false})",
       review_copy + " drop-temp release", R"({"end":"failed","why":"not-a-version"})"},
      {"review draft of an older version", "review", "{}", "{}", R"({"parent_version_id":"v0"})",
       review_copy + " drop-temp release", R"({"end":"failed","why":"stale"})"},
      {"edit of an older version", "edit", "{}", "{}", R"({"edit_of":"v0"})",
       review_copy + " drop-temp release", R"({"end":"failed","why":"stale"})"},
      {"another lineage", "proposal", "{}", "{}", R"({"lineage_id":"L2","dir":"L2"})",
       proposal_copy + " drop-temp", R"({"end":"failed","why":"other-guide"})"},
      {"the tip moved", "review", "{}", R"({"tip-now":{"id":"v9","lineage_id":"L1"}})", "{}",
       review_copy + " tip-now drop-temp release", R"({"end":"failed","why":"tip-moved"})"},
      {"the fresh tip is not an Object", "proposal", "{}", R"({"tip-now":"error"})", "{}",
       proposal_copy + " tip-now drop-temp", R"({"end":"failed","why":"tip-moved"})"},
      // A failure after the old tip was kept aside asks no undo.
      {"archive fails", "review", "{}", R"({"archive":"error"})", "{}",
       review_copy + " tip-now archive drop-temp release", R"({"end":"failed","why":"archive"})"},
      {"stamp fails", "proposal", "{}", R"({"stamp":"error"})", "{}",
       proposal_copy + " tip-now archive stamp drop-temp", R"({"end":"failed","why":"publish"})"},
      {"replace fails", "review", "{}", R"({"replace":"error"})", "{}",
       review_copy + " tip-now archive stamp replace drop-temp release",
       R"({"end":"failed","why":"publish"})"},
      {"backup fails", "edit", "{}", R"({"backup":"error"})", "{}",
       review_copy + " tip-now backup drop-temp release", R"({"end":"failed","why":"backup"})"},
      {"stamp-edit fails", "edit", "{}", R"({"stamp-edit":"error"})", "{}",
       review_copy + " tip-now backup stamp-edit drop-temp release",
       R"({"end":"failed","why":"publish"})"},
  });
}

// After replace, no failure fails the run. A source that cannot be cleared sets left to true after
// two unlink tries. finish is retried with a sleep between while it throws EBUSY, four tries in
// all, while any other throw gives up at once; either way finalized is false.
TEST(ApproveVersion, AfterPublishing) {
  const std::string head =
      until_copy("find claim-create") + " copy temp-read tip-now archive stamp replace record-done";
  // The clean-up asks shared by the review rows here. It includes record-version, which an edit
  // never asks, so the edit row spells out its kinds.
  const std::string tail = " clear-markers local-tidy record-version";
  // edited turns true when the fresh sha "s2" differs from the recorded parent hash "s1", or when
  // the sha matches but updated_at "U2" differs from the recorded "U1". A proposal draft has no
  // parent hash, so the host's editedAfterDraft flag alone decides.
  play_rows({
      {"trash and unlink both fail", "review", R"({"hasTrash":true})",
       R"({"trash":"error","unlink-src":"error"})", "{}",
       head + " trash unlink-src" + tail + " release",
       R"({"end":"published","edited":false,"left":true})"},
      {"unlink fails twice", "review", "{}", R"({"unlink-src":"error"})", "{}",
       head + " unlink-src unlink-src" + tail + " release",
       R"({"end":"published","edited":false,"left":true})"},
      {"unlink succeeds the second time", "review", "{}", R"({"unlink-src*":["error","ok"]})", "{}",
       head + " unlink-src unlink-src" + tail + " release", kPublished},
      {"the edit's source stays", "edit", "{}", R"({"unlink-src":"error"})", "{}",
       until_copy("find claim-create") +
           " copy temp-read tip-now backup stamp-edit replace record-done unlink-src unlink-src "
           "clear-markers local-tidy release",
       R"({"end":"edited","left":true})"},
      {"finishing stays busy", "review", R"({"finalize":true})", R"({"finish":{"threw":"EBUSY"}})",
       "{}", head + " unlink-src" + tail + " finish sleep finish sleep finish sleep finish release",
       R"({"end":"published","edited":false,"left":false,"finalized":false})"},
      {"finishing fails for good", "review", R"({"finalize":true})",
       R"({"finish":{"threw":"ENOENT"}})", "{}", head + " unlink-src" + tail + " finish release",
       R"({"end":"published","edited":false,"left":false,"finalized":false})"},
      {"the tip's content changed", "review", "{}",
       R"({"tip-now":{"id":"v1","lineage_id":"L1","sha":"s2"}})", "{}",
       head + " unlink-src" + tail + " release",
       R"({"end":"published","edited":true,"left":false})"},
      {"the tip was saved again with the same content", "review", "{}",
       R"({"tip-now":{"id":"v1","lineage_id":"L1","sha":"s1","updated_at":"U2"}})", "{}",
       head + " unlink-src" + tail + " release",
       R"({"end":"published","edited":true,"left":false})"},
      {"without a parent hash the host's flag decides", "proposal", "{}",
       R"({"tip-now":{"id":"v1","lineage_id":"L1","editedAfterDraft":true}})", "{}", kProposalPath,
       R"({"end":"published","edited":true,"left":false})"},
  });
}

// The proposal reports its source file left behind when "remove-source" is not exactly "ok".
TEST(ApproveVersion, ProposalSourceLeft) {
  // Each pair is a remove-source answer and the expected left flag; JsVal() is the undefined
  // value.
  const std::vector<std::pair<JsVal, bool>> rows = {
      {JsVal::ascii("ok"), false}, {JsVal::ascii("error"), true}, {JsVal(), true}};
  for (const auto& [removed, left] : rows) {
    SCOPED_TRACE(show(removed));
    Host host = publishing("proposal");
    host.on("remove-source", removed);
    Played p = approve_with(input("proposal"), host);
    // A failed removal changes only the left flag; record-version is still asked after it, so the
    // kinds stay the full proposal path.
    EXPECT_EQ(p.kinds(), kProposalPath);
    EXPECT_EQ(show(get(p.end, "left")), left ? "true" : "false");
  }
}

// Without a usable "expectUpdatedAt" every source stops once the tip is located, before "copy".
TEST(ApproveVersion, OpenAgain) {
  // The proposal stops after is-proposal, with nothing to release. Review and edit stop after
  // locating the tip and then release their claim.
  const std::vector<std::pair<const char*, std::string>> sources = {
      {"proposal", until_copy("prop-find prop-lineage") + " is-proposal"},
      {"review", until_copy("find claim-create") + " release"},
      {"edit", until_copy("find claim-create") + " release"}};
  for (const auto& [source, kinds] : sources) {
    // The values tried are a Number, a Bool, an Object, the empty String, null, and "absent".
    for (const char* expect : {R"(5)", "true", "{}", R"("")", "null", "absent"}) {
      SCOPED_TRACE(std::string(source) + " " + expect);
      JsVal in = input(source);
      if (std::string(expect) == "absent") {
        in = J(R"({"source":")" + std::string(source) + R"(","id":"v2","land":true})");
      } else {
        set_key(in, "expectUpdatedAt", J(expect));
      }
      Host host = publishing(source);
      Played p = approve_with(in, host);
      EXPECT_EQ(p.kinds(), kinds);
      EXPECT_EQ(show(p.end), R"({"end":"failed","why":"open-again"})");
    }
  }
}

// Each answer that picks a branch takes it only when it is exactly the value the branch needs.
TEST(ApproveVersion, ExactAnswers) {
  // Each row names a kind, the exact answer that takes its branch, and the answer for any later
  // ask of that kind. exact_end is expected for the exact answer and other_end for every
  // look-alike.
  struct Exact {
    const char* source;
    std::string input;
    std::string answers;  // further overrides
    const char* kind;
    JsVal exact;
    JsVal then;  // the kind's later answers
    std::string exact_end;
    std::string other_end;
  };
  const char* const left = R"({"end":"published","edited":false,"left":true})";
  const char* const waiting = R"({"end":"waiting"})";
  const char* const already = R"({"end":"already"})";
  const auto ok = JsVal::ascii("ok");
  const auto found = JsVal::ascii("found");
  // Builds a failed end; for example, why("copy") gives {"end":"failed","why":"copy"}.
  const auto why = [](const char* w) {
    return std::string(R"({"end":"failed","why":")") + w + "\"}";
  };
  // The claim-create row needs EEXIST exactly, so that the discard claim is read and yields to
  // waiting; any look-alike ends "already". The second finish row throws EBUSY first, so its retry
  // reaches "finalized". The unlink-src row's later answer is "error", so only an exact first "ok"
  // avoids left.
  const std::vector<Exact> rows = {
      {"proposal", "{}", "{}", "prop-find", found, found, kPublished, why("gone")},
      {"proposal", "{}", "{}", "tip-find", found, found, kPublished, why("no-tip")},
      {"review", "{}", "{}", "tip-hydrate", ok, ok, kPublished, why("tip-cloud")},
      {"proposal", "{}", "{}", "is-proposal", JsVal::boolean(true), ok, kPublished,
       why("not-a-version")},
      {"review", "{}", "{}", "find", found, found, kPublished, already},
      {"review", "{}", "{}", "claim-create", ok, ok, kPublished, already},
      {"review", R"({"land":false})", R"({"claim-read":{"op":"discard","at":0}})", "claim-create",
       JsVal::ascii("EEXIST"), ok, waiting, already},
      {"edit", R"({"land":false})", "{}", "write-waiting", ok, ok, waiting, why("write-waiting")},
      {"review", "{}", "{}", "copy", ok, ok, kPublished, why("copy")},
      {"proposal", "{}", "{}", "archive", ok, ok, kPublished, why("archive")},
      {"review", "{}", "{}", "stamp", ok, ok, kPublished, why("publish")},
      {"proposal", "{}", "{}", "replace", ok, ok, kPublished, why("publish")},
      {"edit", "{}", "{}", "backup", ok, ok, R"({"end":"edited","left":false})", why("backup")},
      {"edit", "{}", "{}", "stamp-edit", ok, ok, R"({"end":"edited","left":false})",
       why("publish")},
      {"review", R"({"hasTrash":true})", R"({"unlink-src":"error"})", "trash", ok, ok, kPublished,
       left},
      {"review", "{}", "{}", "unlink-src", ok, JsVal::ascii("error"), kPublished, left},
      {"proposal", "{}", "{}", "remove-source", ok, ok, kPublished, left},
      {"review", R"({"finalize":true})", "{}", "finish", JsVal::ascii("finalized"),
       JsVal::ascii("finalized"),
       R"({"end":"published","edited":false,"left":false,"finalized":true})",
       R"({"end":"published","edited":false,"left":false,"finalized":false})"},
      {"review", R"({"finalize":true})", "{}", "finish", J(R"({"threw":"EBUSY"})"),
       JsVal::ascii("finalized"),
       R"({"end":"published","edited":false,"left":false,"finalized":true})",
       R"({"end":"published","edited":false,"left":false,"finalized":false})"},
  };
  for (const Exact& row : rows) {
    // Look-alikes that every row tries: wrong case, a leading space, other types, an empty Array
    // and Object, null and undefined.
    std::vector<JsVal> alike = {
        JsVal::ascii("OK"), JsVal::ascii(" ok"), JsVal::number(1), JsVal::ascii("true"),
        JsVal::array(),     JsVal::object(),     JsVal::null(),    JsVal()};
    // String answers also get three variants: ASCII case flipped, a leading space, and a trailing
    // space. For "ok" these are "OK", " ok" and "ok ", so "OK" and " ok" are each tried twice.
    if (row.exact.is_string()) {
      std::string s = to_utf8(row.exact.as_string());
      std::string flipped = s;
      for (char& c : flipped)
        c = (c >= 'a' && c <= 'z') ? c - 32 : (c >= 'A' && c <= 'Z') ? c + 32 : c;
      for (const std::string& v : {flipped, " " + s, s + " "}) alike.push_back(JsVal::ascii(v));
    }
    // The thrown EBUSY gets its code lower-cased, given a trailing space, wrapped in an Array, or
    // given bare as a String.
    if (row.exact.is_object())
      for (const char* v : {R"({"threw":"ebusy"})", R"({"threw":"EBUSY "})",
                            R"({"threw":["EBUSY"]})", R"("EBUSY")"})
        alike.push_back(J(v));
    // The exact answer goes first, so only index 0 expects exact_end.
    alike.insert(alike.begin(), row.exact);
    for (std::size_t i = 0; i < alike.size(); ++i) {
      const JsVal& a = alike[i];
      SCOPED_TRACE(std::string(row.source) + " " + row.kind + " answered " + show(a));
      Host host = publishing(row.source);
      answer(host, row.answers);
      // The first ask of the kind gets the candidate, and every later ask gets then.
      host.on(row.kind, std::vector<JsVal>{a, row.then});
      Played p = approve_with(input(row.source, row.input), host);
      EXPECT_EQ(show(p.end), i == 0 ? row.exact_end : row.other_end);
    }
  }
}

// The file identity and publishability checks compare with `===`.
TEST(ApproveVersion, StrictIdentity) {
  const std::string review_copy = until_copy("find claim-create") + " copy temp-read";
  // stem 5 against id "5" differs by type and fails as a mismatch. null against null passes the
  // own-file check and fails on identity. Two {} are different Objects, so === finds them unequal.
  // An Array id on the fresh tip never === "v1", so the tip counts as moved.
  play_rows({
      {"stem 5, id \"5\"", "review", "{}", "{}", R"({"stem":5,"id":"5"})",
       review_copy + " drop-temp release", R"({"end":"failed","why":"mismatch"})"},
      {"stem null, id null", "review", "{}", "{}", R"({"stem":null,"id":null})",
       review_copy + " drop-temp release", R"({"end":"failed","why":"no-identity"})"},
      {"stem {}, id {}", "review", "{}", "{}", R"({"stem":{},"id":{}})",
       review_copy + " drop-temp release", R"({"end":"failed","why":"mismatch"})"},
      {"dir 5, lineage \"5\"", "proposal", "{}", "{}", R"({"dir":5,"lineage_id":"5"})",
       until_copy("prop-find prop-lineage") + " is-proposal copy temp-read drop-temp",
       R"({"end":"failed","why":"mismatch"})"},
      {"a fresh tip whose id is an Array", "review", "{}",
       R"({"tip-now":{"id":["v1"],"lineage_id":"L1"}})", "{}",
       review_copy + " tip-now drop-temp release", R"({"end":"failed","why":"tip-moved"})"},
  });
  // stem null against an absent id: null !== undefined.
  Host host = publishing("review");
  // The draft is rebuilt entry by entry without id, so id is absent rather than set to a value.
  JsVal draft = J(draft_of("review"));
  JsVal stripped = JsVal::object();
  for (const Entry& e : draft.as_object())
    if (to_utf8(e.key) != "id") stripped.as_object().push_back(e);
  set_key(stripped, "stem", JsVal::null());
  host.on("temp-read", stripped);
  EXPECT_EQ(show(approve_with(input("review"), host).end), R"({"end":"failed","why":"mismatch"})");
  // Two absent values are equal: the copy passes as its own file and fails on its identity.
  set_key(stripped, "stem", JsVal());
  stripped = json_shaped(stripped);
  host.on("temp-read", stripped);
  EXPECT_EQ(show(approve_with(input("review"), host).end),
            R"({"end":"failed","why":"no-identity"})");
}

// Calls publishable directly with a draft, a tip and a source. It returns "" when the draft may
// replace the tip, and a reason otherwise.
TEST(ApproveVersion, Publishable) {
  struct Case {
    const char* source;
    const char* draft;
    const char* tip;
    const char* why;  // "" when publishable
  };
  // parent_version_id 5 against tip id "5" is stale because the types differ. pending_publish 1 or
  // version_pending "true" is not a version. A review draft that also has pending_publish, or an
  // empty parent, is not a version. An edit ignores pending_publish and parent_version_id. Lineage
  // "l" against "L" is another lineage. A tip whose pending_publish is exactly true is
  // unpublished, but 1 is not.
  const std::vector<Case> cases = {
      {"proposal", R"({"id":"a","lineage_id":"L","pending_publish":true,"parent_version_id":"5"})",
       R"({"id":"5","lineage_id":"L"})", ""},
      {"proposal", R"({"id":"a","lineage_id":"L","pending_publish":true,"parent_version_id":5})",
       R"({"id":"5","lineage_id":"L"})", "stale"},
      {"proposal", R"({"id":"a","lineage_id":"L","pending_publish":true})",
       R"({"id":"5","lineage_id":"L"})", "stale"},
      {"proposal", R"({"id":"a","lineage_id":"L","pending_publish":1,"parent_version_id":"5"})",
       R"({"id":"5","lineage_id":"L"})", "not-a-version"},
      {"proposal", R"([])", R"({"id":"5","lineage_id":"L"})", "not-a-version"},
      {"review", R"({"id":"a","lineage_id":"L","version_pending":true,"parent_version_id":"t"})",
       R"({"id":"t","lineage_id":"L"})", ""},
      {"review",
       R"({"id":"a","lineage_id":"L","version_pending":true,"pending_publish":true,"parent_version_id":"t"})",
       R"({"id":"t","lineage_id":"L"})", "not-a-version"},
      {"review", R"({"id":"a","lineage_id":"L","version_pending":true,"parent_version_id":""})",
       R"({"id":"t","lineage_id":"L"})", "not-a-version"},
      {"review", R"({"id":"a","lineage_id":"L","version_pending":"true","parent_version_id":"t"})",
       R"({"id":"t","lineage_id":"L"})", "not-a-version"},
      {"edit", R"({"id":"a","lineage_id":"L","edit_of":"t","pending_publish":"true"})",
       R"({"id":"t","lineage_id":"L"})", ""},
      {"edit", R"({"id":"a","lineage_id":"L","edit_of":5})", R"({"id":"t","lineage_id":"L"})",
       "not-a-version"},
      {"edit", R"({"id":"a","lineage_id":"L","edit_of":"t","parent_version_id":"x"})",
       R"({"id":"t","lineage_id":"L"})", ""},
      {"edit", R"({"id":"a b","lineage_id":"L","edit_of":"t"})", R"({"id":"t","lineage_id":"L"})",
       "no-identity"},
      {"edit", R"({"id":"a","edit_of":"t"})", R"({"id":"t"})", "no-identity"},
      {"edit", R"({"id":"a","lineage_id":"L","edit_of":"con"})", R"({"id":"con","lineage_id":"L"})",
       "tip-unreadable"},
      {"edit", R"({"id":"a","lineage_id":"L","edit_of":"t"})", R"({"id":"t","lineage_id":null})",
       "tip-unreadable"},
      {"edit", R"({"id":"a","lineage_id":"L","edit_of":"t"})", R"({"id":"t","lineage_id":"l"})",
       "other-guide"},
      {"edit", R"({"id":"a","lineage_id":"L","edit_of":"t"})",
       R"({"id":"t","lineage_id":"L","pending_publish":true})", "tip-unpublished"},
      {"edit", R"({"id":"a","lineage_id":"L","edit_of":"t"})",
       R"({"id":"t","lineage_id":"L","pending_publish":1})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " " + c.draft + " over " + c.tip);
    const std::string s = c.source;
    // Any source text other than "proposal" or "review" maps to Edit.
    const VersionSource source = s == "proposal" ? VersionSource::Proposal
                                 : s == "review" ? VersionSource::Review
                                                 : VersionSource::Edit;
    EXPECT_EQ(std::string(publishable(J(c.draft), J(c.tip), source)), c.why);
  }
  // The first failing check decides: a draft of another lineage that is also stale.
  EXPECT_EQ(
      publishable(J(R"({"id":"a","lineage_id":"M","edit_of":"x"})"),
                  J(R"({"id":"t","lineage_id":"L","pending_publish":true})"), VersionSource::Edit),
      "other-guide");
}

// parent_was_edited takes the draft, the fresh tip and the tip's sha as a separate value, so a
// case can pass no sha at all.
TEST(ApproveVersion, ParentWasEdited) {
  struct Case {
    const char* draft;
    const char* fresh;
    const char* sha;  // "absent" for none
    bool edited;
  };
  // With a non-empty String parent hash, edited is false only when the sha === it and, if
  // parent_updated_at is recorded, the fresh updated_at matches too. The String "5" never equals
  // the Number 5, and an empty parent_updated_at is not compared. Without a String hash, only
  // editedAfterDraft exactly true counts.
  const std::vector<Case> cases = {
      {R"({"parent_content_sha256":"s1"})", "{}", R"("s1")", false},
      {R"({"parent_content_sha256":"s1"})", "{}", R"("s2")", true},
      {R"({"parent_content_sha256":"5"})", "{}", "5", true},
      {R"({"parent_content_sha256":"s1"})", "{}", "absent", true},
      {R"({"parent_content_sha256":"s1","parent_updated_at":"U1"})", R"({"updated_at":"U1"})",
       R"("s1")", false},
      {R"({"parent_content_sha256":"s1","parent_updated_at":"U1"})", R"({"updated_at":"U2"})",
       R"("s1")", true},
      {R"({"parent_content_sha256":"s1","parent_updated_at":"5"})", R"({"updated_at":5})",
       R"("s1")", true},
      {R"({"parent_content_sha256":"s1","parent_updated_at":"U1"})", "{}", R"("s1")", true},
      {R"({"parent_content_sha256":"s1","parent_updated_at":""})", R"({"updated_at":"U2"})",
       R"("s1")", false},
      {R"({"parent_content_sha256":"s1","parent_updated_at":null})", R"({"updated_at":null})",
       R"("s1")", false},
      // Without a recorded parent hash only the host's Bool counts.
      {R"({"parent_content_sha256":""})", R"({"editedAfterDraft":true})", R"("s1")", true},
      {R"({"parent_content_sha256":null})", R"({"editedAfterDraft":true})", "null", true},
      {R"({"parent_content_sha256":{}})", R"({"editedAfterDraft":false})", R"("s1")", false},
      {"{}", R"({"editedAfterDraft":1})", "absent", false},
      {"{}", R"({"editedAfterDraft":"true"})", "absent", false},
      {"{}", "{}", "absent", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.draft) + " " + c.fresh + " " + c.sha);
    // "absent" becomes the undefined JsVal; any other text is parsed as JSON, so 5 is the Number
    // and null is null.
    const JsVal sha = std::string(c.sha) == "absent" ? JsVal() : J(c.sha);
    EXPECT_EQ(parent_was_edited(J(c.draft), J(c.fresh), sha), c.edited);
  }
}

TEST(ApproveVersion, BadInput) {
  // Every input here is refused with bad-input by both the stepping and the replaying entry
  // points. Each is either not an Object, has a source that is not exactly one of the three names,
  // or has an id that is missing or not a String.
  for (const char* in : {"5", "null", "[]", R"({"id":"a"})", R"({"source":"Review","id":"a"})",
                         R"({"source":"review ","id":"a"})", R"({"source":["review"],"id":"a"})",
                         R"({"source":"review"})", R"({"source":"edit","id":5})",
                         R"({"source":"proposal","id":null})"}) {
    EXPECT_EQ(testing::next_text("approveVersion", J(in), J("[]")), "error:bad-input") << in;
    EXPECT_EQ(testing::replay_text("approveVersion", J(in), J("[]")), "error:bad-input") << in;
  }
  // The reader runs before the trace is read; the rest of the input is not required.
  EXPECT_EQ(testing::next_text("approveVersion", J(R"({"source":"review","id":""})"), J("[]")),
            R"({"next":{"k":"find"}})");
  // Once the input passes, a trace that is not an Array is refused with bad-trace.
  EXPECT_EQ(testing::next_text("approveVersion", input("edit"), JsVal::number(5)),
            "error:bad-trace");
}

// Every ask of each path answered with each wrong type still ends the conversation with one of
// the machine's ends, and the tip is replaced only after the checks and the kept copy.
TEST(ApproveVersion, WrongAnswerTypes) {
  // Six wrong types: undefined, null, the Number 0, the empty String, an empty Array and an empty
  // Object.
  const std::vector<JsVal> wrong = {JsVal(),          JsVal::null(),  JsVal::number(0),
                                    JsVal::ascii(""), JsVal::array(), JsVal::object()};
  const std::vector<std::pair<const char*, std::string>> paths = {
      {"proposal", kProposalPath}, {"review", kReviewPath}, {"edit", kEditPath}};
  for (const auto& [source, path] : paths) {
    std::vector<std::string> kinds;
    // Splits the path at spaces into kinds. at moves past each space, and the last kind runs to
    // the string's end.
    for (std::size_t at = 0, next; at < path.size(); at = next + 1) {
      next = path.find(' ', at);
      if (next == std::string::npos) next = path.size();
      kinds.push_back(path.substr(at, next - at));
    }
    for (const std::string& kind : kinds) {
      for (const JsVal& w : wrong) {
        SCOPED_TRACE(std::string(source) + " " + kind + " answered " + show(w));
        Host host = publishing(source);
        host.on(kind, w);
        // finalize is set so that review also asks finish, which keeps its default "finalized"
        // answer.
        Played p = approve_with(input(source, R"({"finalize":true})"), host);
        // A machine error fails the whole test at once rather than only this case.
        ASSERT_TRUE(p.error.empty()) << p.error;
        // Only these four ends may appear; "waiting" is excluded because land stays true.
        const std::string end = to_utf8(get(p.end, "end").as_string());
        EXPECT_TRUE(end == "published" || end == "edited" || end == "failed" || end == "already")
            << show(p.end);
        const std::string asked = p.kinds();
        // Whenever replace was asked, the kept copy (backup for an edit, archive otherwise) must
        // have been asked first. A missing kept copy gives npos, which is larger than any
        // position, so EXPECT_LT fails.
        const std::size_t replaced = asked.find(" replace");
        if (replaced != std::string::npos) {
          const std::size_t kept =
              asked.find(source == std::string("edit") ? " backup" : " archive");
          EXPECT_LT(kept, replaced) << asked;
        }
      }
    }
  }
}

TEST(ApproveVersion, Traces) {
  // A trace entry that is not a recorded request, such as a Number or a null after a valid entry,
  // gives diverged. A trace that is an Object rather than an Array is bad-trace. A proposal trace
  // starting with find diverges because the proposal asks prop-find first.
  EXPECT_EQ(testing::next_text("approveVersion", input("review"), J("[5]")),
            R"({"error":"diverged"})");
  EXPECT_EQ(testing::next_text("approveVersion", input("review"),
                               J(R"([{"k":"find","o":"found"},null])")),
            R"({"error":"diverged"})");
  EXPECT_EQ(testing::next_text("approveVersion", input("review"), J(R"({"k":"find"})")),
            "error:bad-trace");
  EXPECT_EQ(
      testing::next_text("approveVersion", input("proposal"), J(R"([{"k":"find","o":"found"}])")),
      R"({"error":"diverged"})");
}

TEST(ApproveVersion, ReplayDropsWhy) {
  Host host = publishing("review");
  host.on("archive", JsVal::ascii("error"));
  Played p = approve_with(input("review"), host);
  EXPECT_EQ(show(p.end), R"({"end":"failed","why":"archive"})");
  // The recorded trace is fed back through replay_text, whose reported end keeps "end" but no
  // longer has "why".
  const std::string replayed =
      testing::replay_text("approveVersion", input("review"), JsVal::array(p.trace));
  EXPECT_NE(replayed.find(R"("end":{"end":"failed"}})"), std::string::npos) << replayed;
  // A failed waiting marker too.
  Host unmarked = publishing("edit");
  unmarked.on("write-waiting", JsVal::ascii("error"));
  const JsVal waiting_in = input("edit", R"({"land":false})");
  Played w = approve_with(waiting_in, unmarked);
  // The replay lists each step by kind alone, without its answer, followed by the reduced end.
  EXPECT_EQ(testing::replay_text("approveVersion", waiting_in, JsVal::array(w.trace)),
            R"({"steps":[{"k":"find"},{"k":"claim-create"},{"k":"write-waiting"},{"k":"release"}],)"
            R"("end":{"end":"failed"}})");
  // Other ends are reported alike.
  Host clean = publishing("edit");
  Played q = approve_with(input("edit"), clean);
  // An end with no "why" comes back whole, with "edited" and "left" kept.
  EXPECT_NE(testing::replay_text("approveVersion", input("edit"), JsVal::array(q.trace))
                .find(R"("end":{"end":"edited","left":false}})"),
            std::string::npos);
}

}  // namespace
}  // namespace morvid
