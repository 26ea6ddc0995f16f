// The save router played as the host plays it: each route over a small table of channel,
// policy, lane, facts and capabilities, the exact inputs it hands to the direct save and the
// held version, and the hold ends mapped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine_harness.hpp"
#include "review/save_route.hpp"
#include "saving/machine_tables.hpp"
#include "test_util.hpp"

namespace morvid {
namespace {

using testing::Answers;
using testing::failing_at;
using testing::Host;
using testing::J;
using testing::kNoFailure;
using testing::merged;
using testing::play;
using testing::Played;
using testing::show;

// Every request either machine behind the router may make, with good answers.
const std::vector<std::string> kKinds = {
    "open",      "is-proposal",   "is-held",    "merge",       "still-draft", "precheck",
    "fork",      "fork-baseline", "fold-read",  "fold-write",  "kept-marker", "edit-sessions",
    "seal",      "baseline",      "tip-find",   "tip-resolve", "tip-hydrate", "tip-sha",
    "held-dir",  "mint-id",       "is-link",    "prior-history", "seal-held", "record-folder",
    "owner-name"};

Answers good() {
  return {{"open", J(R"({"path":"/lib/a.sop"})")},
          {"is-proposal", JsVal::boolean(false)},
          {"is-held", JsVal::boolean(false)},
          {"merge", JsVal::boolean(true)},
          {"precheck", J(R"({"verdict":"unchanged","reason":"same","materialized":true})")},
          {"tip-find", JsVal::ascii("found")},
          {"tip-resolve", J(R"({"id":"t1","lineage_id":"L1","version":"1.3","updated_at":"U0",)"
                            R"("created_at":"2023-01-01T00:00:00.000Z"})")},
          {"tip-sha", JsVal::ascii("s1")},
          {"mint-id", JsVal::ascii("m1")},
          {"is-link", JsVal::boolean(false)},
          {"prior-history", J("[]")}};
}

Host good_host(std::size_t k = kNoFailure, JsVal bad = JsVal()) {
  return failing_at(kKinds, good(), k, bad);
}

const char* const kAll =
    R"({"read":true,"createSop":true,"newVersion":true,"replaceTip":true,"publish":true,)"
    R"("delete":true,"manageLibrary":true})";
const char* const kNoPublish =
    R"({"read":true,"createSop":true,"newVersion":true,"replaceTip":true,"publish":false,)"
    R"("delete":false,"manageLibrary":false})";

JsVal request(const char* channel, const char* policy, const char* library, const char* can,
              const char* rest = "{}") {
  std::string text = "{";
  if (*channel) text += std::string(R"("channel":)") + channel + ",";
  if (*policy) text += std::string(R"("policy":)") + policy + ",";
  if (*library) text += std::string(R"("library":)") + library + ",";
  text += std::string(R"("binding":{"state":"established"},"facts":{"draft":"established"},)") +
          R"("caps":{"can":)" + can + "}}";
  return merged(J(text), J(rest));
}

const char* const kShared = R"({"registration":"member-of-owner"})";
const char* const kPersonal = R"({"entry":{"org":{"id":"u1"}},"userId":"u1"})";
const char* const kEditSave =
    "open is-proposal is-held merge precheck kept-marker edit-sessions seal baseline";
const char* const kHold =
    "tip-find tip-resolve tip-hydrate tip-sha held-dir mint-id is-link seal-held record-folder "
    "owner-name";
const char* const kHoldVersion =
    "tip-find tip-resolve tip-hydrate tip-sha held-dir mint-id is-link prior-history seal-held "
    "record-folder owner-name";

TEST(Save, Routes) {
  const char* const verdict_refused =
      R"({"end":"refused","verdict":{"refused":{"ok":false,"refused":true,"code":"replaceTip")";
  struct Row {
    JsVal request;
    const char* kinds;
    const char* end;  // a prefix of the end shown
  };
  const std::vector<Row> rows = {
      // Single lane: the write goes straight into the document.
      {request("", "", "", kAll), kEditSave, R"({"end":"saved","finalized":false})"},
      {request("", R"("current")", kShared, kAll), kEditSave, R"({"end":"saved")"},
      {request(R"(7)", "null", kShared, kAll), kEditSave, R"({"end":"saved")"},
      // Two lanes: the shared library holds the edit for review, the personal one does not.
      {request("", R"("two-lane")", kShared, kAll), kHold, R"({"end":"in-review","id":"m1"})"},
      {request("", R"("two-lane")", kPersonal, kAll), kEditSave, R"({"end":"saved")"},
      {request("", R"("two-lane")", "", kAll), "", R"({"end":"lane-unknown"})"},
      {request("", R"("two-lane")", R"("x")", kAll), "", R"({"end":"lane-unknown"})"},
      {request("", R"("two-lane")", kShared, kAll, R"({"facts":{"draft":"established","held":true}})"), kEditSave,
       R"({"end":"saved")"},
      // Another channel holds a version.
      {request(R"("document-commit-version")", R"("two-lane")", kShared, kAll,
               R"({"version":{"now":"2024-01-01T00:00:00.000Z","offsets":{"now":0,"created":0}}})"),
       kHoldVersion,
       R"({"end":"in-review","id":"m1"})"},
      // Refused and proposal finish without a request.
      {request("", "", "", R"({"read":true})"), "", verdict_refused},
      {request(R"("document-commit-version")", "", "", kNoPublish, R"({"facts":{"obj":true}})"), "",
       R"({"end":"failed","why":"proposal"})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(show(row.request));
    Host host = good_host();
    Played p = play("save", row.request, host);
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(p.kinds(), row.kinds);
    EXPECT_EQ(show(p.end).rfind(row.end, 0), 0u) << show(p.end);
  }
}

TEST(Save, RefusedReplaysWithoutSteps) {
  const JsVal r = request("", "", "", R"({"read":true})");
  EXPECT_EQ(testing::replay_text("save", r, J("[]")).rfind(R"({"steps":[],"end":{"end":"refused")", 0),
            0u);
}

TEST(Save, PolicyDivergesBeforeAnyRequest) {
  for (const char* policy : {R"("Two-lane")", R"("CURRENT")", "1", "true", "[]", "{}", R"("")"}) {
    SCOPED_TRACE(policy);
    const JsVal r = request("", policy, kShared, kAll);
    EXPECT_EQ(testing::next_text("save", r, J("[]")), R"({"error":"diverged"})");
    EXPECT_EQ(testing::replay_text("save", r, J("[]")), R"({"steps":[],"end":{"end":"diverged"}})");
  }
}

TEST(Save, NotAnObject) {
  // Read as having no keys: the document-save channel, single lane, no capabilities: refused.
  for (const char* r : {"5", "null", R"("x")", "[]"}) {
    Host host = good_host();
    Played p = play("save", J(r), host);
    EXPECT_EQ(p.kinds(), "");
    EXPECT_EQ(show(get(p.end, "end")), R"("refused")");
  }
}

TEST(Save, ChannelOf) {
  EXPECT_EQ(to_utf8(channel_of(J(R"({"channel":""})"))), "");
  EXPECT_EQ(to_utf8(channel_of(J(R"({"channel":"x"})"))), "x");
  EXPECT_EQ(to_utf8(channel_of(J(R"({"channel":null})"))), "document-save");
  EXPECT_EQ(to_utf8(channel_of(J("3"))), "document-save");
}

TEST(Save, EditSaveInput) {
  struct Row {
    const char* request;
    const char* input;
  };
  const std::vector<Row> rows = {
      {"{}", R"({"binding":undefined,"finalize":false,"mayForkVisible":false})"},
      {R"({"finalize":1,"caps":{"can":{"publish":1}},"binding":{"state":"draft"}})",
       R"({"binding":{"state":"draft"},"finalize":true,"mayForkVisible":false})"},
      {R"({"finalize":"","caps":{"can":{"publish":true}},"binding":0})",
       R"({"binding":0,"finalize":false,"mayForkVisible":true})"},
      {R"({"caps":{"can":[true]}})", R"({"binding":undefined,"finalize":false,"mayForkVisible":false})"},
  };
  for (const Row& row : rows) {
    JsVal input = edit_save_input(J(row.request));
    EXPECT_EQ(show(input), row.input) << row.request;
    EXPECT_EQ(input.as_object().size(), 3u);  // "binding" is there even when Undefined
  }
  // The truthiness of "finalize" reaches the direct save: it folds.
  Host host = good_host();
  Answers answers = good();
  answers.insert(answers.begin(),
                 {"fold-read", J(R"({"version_pending":true,"parent_version_id":null})")});
  Host folding = failing_at(kKinds, answers, kNoFailure, JsVal());
  Played p = play("save", request("", "", "", kAll, R"({"finalize":"yes","binding":{}})"), folding);
  EXPECT_EQ(p.kinds(),
            "open is-proposal is-held merge precheck fold-read fold-write kept-marker "
            "edit-sessions seal baseline");
  EXPECT_EQ(show(p.end), R"({"end":"saved","finalized":true})");
}

TEST(Save, HeldVersionInput) {
  struct Row {
    const char* request;
    const char* input;
  };
  const std::vector<Row> rows = {
      {"{}", R"({"kind":"incremental"})"},
      {R"({"version":[1]})", R"({"kind":"incremental"})"},
      {R"({"version":{"now":"n","origin":"scratch"}})",
       R"({"now":"n","origin":"scratch","kind":"incremental"})"},
      {R"({"version":{"kind":null,"now":"n"}})", R"({"kind":null,"now":"n"})"},
      {R"({"version":{"now":"n","kind":"replacement"}})", R"({"now":"n","kind":"replacement"})"},
  };
  for (const Row& row : rows) EXPECT_EQ(show(held_version_input(J(row.request))), row.input);
}

TEST(Save, HoldEndsMapped) {
  const JsVal edit = request("", R"("two-lane")", kShared, kAll, R"({"opened":{"id":"o1"}})");
  {
    Host host = good_host();
    Played p = play("save", edit, host);
    EXPECT_EQ(show(get(p.args_of("seal-held"), "edit_of")), R"("o1")");
  }
  {
    // The held edit receives {"opened": Undefined}: the tip is the source.
    Host host = good_host();
    Played p = play("save", request("", R"("two-lane")", kShared, kAll), host);
    EXPECT_EQ(show(get(p.args_of("seal-held"), "edit_of")), R"("t1")");
  }
  struct Row {
    std::size_t k;  // the request answered badly
    const char* end;
  };
  const std::vector<Row> rows = {
      {0, R"({"end":"failed","why":"no-tip","route":"review"})"},
      {2, R"({"end":"failed","why":"tip-cloud","route":"review"})"},
      {7, R"({"end":"failed","why":"seal","route":"review"})"},
  };
  for (const Row& row : rows) {
    Host host = good_host(row.k, JsVal::ascii("error"));
    Played p = play("save", edit, host);
    EXPECT_EQ(show(p.end), row.end);
    EXPECT_EQ(p.requests.size(), row.k + 1);
  }
  // The replay keeps the "why": only the holds' own Replay rules drop it.
  EXPECT_EQ(testing::replay_text("save", edit, J(R"([{"k":"tip-find","o":"no"}])")),
            R"({"steps":[{"k":"tip-find"}],"end":{"end":"failed","why":"no-tip","route":"review"}})");
  // A hold that diverges stops the save the same way.
  Host host = good_host(5, JsVal::ascii("bad id!"));
  Played p = play("save", edit, host);
  EXPECT_EQ(p.error, "diverged");
  // A version hold's input failure ends before any request.
  Host v = good_host();
  Played q = play("save",
                  request(R"("document-commit-version")", R"("two-lane")", kShared, kAll,
                          R"({"version":{"kind":"revert","now":"n"}})"),
                  v);
  EXPECT_EQ(q.kinds(), "");
  EXPECT_EQ(show(q.end), R"({"end":"failed","why":"kind","route":"review"})");
}

// The direct route passes the edit-save ends through unchanged, both "refused" shapes apart.
TEST(Save, DirectEndsUnchanged) {
  Answers answers = good();
  answers.insert(answers.begin(), {"precheck", J(R"({"verdict":"diverged","reason":"content-changed","materialized":false})")});
  Host host = failing_at(kKinds, answers, kNoFailure, JsVal());
  Played p = play("save", request("", "", "", kNoPublish), host);
  EXPECT_EQ(p.kinds(), "open is-proposal is-held merge precheck");
  EXPECT_EQ(show(get(p.end, "end")), R"("refused")");
  EXPECT_FALSE(get(p.end, "reason").is_undefined());
  EXPECT_TRUE(get(p.end, "verdict").is_undefined());

  Host failing = good_host(0, JsVal::ascii("error"));
  Played q = play("save", request("", "", "", kAll), failing);
  EXPECT_EQ(show(q.end), R"({"end":"failed"})");
}

}  // namespace
}  // namespace morvid
