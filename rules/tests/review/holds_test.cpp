// The version-hold machines played as the host plays them: the worked version hold, the input
// checks in their order, every branch of the start, and each request failed in turn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine_harness.hpp"
#include "review/holds.hpp"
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

// The fourteen request kinds the hold machines can ask, in the order the restore path asks them;
// failing_at is given this list.
const std::vector<std::string> kKinds = {
    "tip-find",      "tip-resolve", "tip-hydrate",   "tip-sha",   "held-dir",
    "mint-id",       "is-link",     "prior-resolve", "prior-hydrate", "prior-read",
    "prior-history", "seal-held",   "record-folder", "owner-name"};

// A tip at version 1.3; the tests derive 1.4 for an incremental or revert hold and 2.0 for a
// replacement, and the history date 2023-01-01 comes from created_at.
const char* const kTip =
    R"({"id":"t1","lineage_id":"L1","version":"1.3","updated_at":"U0","title":"T",)"
    R"("created_at":"2023-01-01T00:00:00.000Z","changelog":[]})";

Answers good(JsVal tip = J(kTip)) {
  // Rows put their changes ahead of these answers, and the earlier entry for a kind is the one
  // used; prior-read shares lineage L1 with the tip, and L2 makes the restore fail as
  // prior-unverified.
  return {{"tip-find", JsVal::ascii("found")},
          {"tip-resolve", std::move(tip)},
          {"tip-sha", JsVal::ascii("s1")},
          {"mint-id", JsVal::ascii("m1")},
          {"is-link", JsVal::boolean(false)},
          {"prior-read", J(R"({"id":"r1","lineage_id":"L1","version":"1.1"})")},
          {"prior-history", J("[]")}};
}

// With k left at kNoFailure every request gets its good answer; otherwise request k is answered
// with bad.
Host host_with(const Answers& answers, std::size_t k = kNoFailure, JsVal bad = JsVal()) {
  return failing_at(kKinds, answers, k, bad);
}

JsVal version_input(const char* extra = "{}") {
  // An incremental hold with an ISO now and both offsets 0, onto which each test merges its own
  // keys.
  return merged(J(R"({"kind":"incremental","now":"2024-01-01T00:00:00.000Z",)"
                  R"("offsets":{"now":0,"created":0}})"),
                J(extra));
}

// Both hold machines use hold_replay_end, so their replays end the same way (see ReplayDropsWhy).
Played play_version(const JsVal& input, Host& host) {
  return play("holdVersion", input, host, hold_replay_end);
}
Played play_edit(const JsVal& input, Host& host) {
  return play("holdEdit", input, host, hold_replay_end);
}

// kStart is the path up to the link check that every hold shares; kMint stops at mint-id for rows
// where the minted id makes the play diverge.
const char* const kStart = "tip-find tip-resolve tip-hydrate tip-sha held-dir mint-id is-link";
const char* const kMint = "tip-find tip-resolve tip-hydrate tip-sha held-dir mint-id";

// From tip 1.3 an incremental hold seals 1.4 with version_seq 2, a changelog dated from now, and
// one history entry built from the tip with seq 1 and the date taken from created_at.
TEST(HoldVersion, WorkedExample) {
  Host host = host_with(good());
  Played p = play_version(version_input(), host);
  EXPECT_EQ(p.kinds(), std::string(kStart) + " prior-history seal-held record-folder owner-name");
  EXPECT_EQ(show(p.end), R"({"end":"held","id":"m1"})");
  // The link check asks about the freshly minted id, not the tip's id.
  EXPECT_EQ(show(p.args_of("is-link")), R"("m1")");
  EXPECT_EQ(show(p.args_of("record-folder")), R"("tip")");
  EXPECT_EQ(
      show(p.args_of("seal-held")),
      R"({"id":"m1","parent_version_id":"t1","kept_copy":null,"parent_manifest_rev":null,)"
      R"("parent_opened_updated_at":"U0","version_seq":2,"version":"1.4",)"
      R"("version_kind":"incremental","version_pending":true,)"
      R"("created_at":"2024-01-01T00:00:00.000Z","updated_at":"2024-01-01T00:00:00.000Z",)"
      R"("changelog":[{"version":"1.4","date":"2024-01-01","change":"Updated to v1.4",)"
      R"("version_id":"m1","version_kind":"incremental"}],)"
      R"("version_history":[{"version_id":"t1","version":"1.3","version_seq":1,)"
      R"("parent_version_id":null,"title":"T","user":"","date":"2023-01-01","change":""}],)"
      R"("lineage_id":"L1","parent_content_sha256":"s1","parent_updated_at":"U0"})");
  // These requests are sent without arguments.
  for (const char* k : {"tip-find", "tip-resolve", "held-dir", "mint-id", "owner-name"})
    EXPECT_TRUE(p.args_of(k).is_undefined()) << k;
}

// Input faults end before any request, checked origin, kind, restoredFrom, now.
TEST(HoldVersion, InputChecks) {
  // 65 characters, one longer than a restoredFrom id may be.
  const std::string long_id(65, 'a');
  struct Row {
    JsVal input;
    const char* why;
  };
  const std::vector<Row> rows = {
      {JsVal::number(3), "kind"},
      {J("null"), "kind"},
      {J(R"({"origin":"","kind":"incremental","now":""})"), "origin"},
      {J(R"({"origin":"Existing","kind":"nope","now":1})"), "origin"},
      {J(R"({"origin":7})"), "origin"},
      {J(R"({"origin":"scratch","kind":"revert","now":""})"), "kind"},
      {J(R"({"kind":"revert","now":""})"), "kind"},
      {J(R"({"kind":"Incremental","now":""})"), "kind"},
      {J(R"({"origin":"restore","kind":"revert","now":1})"), "restored-from"},
      {J(R"({"origin":"restore","kind":"incremental","restoredFrom":"a b","now":""})"),
       "restored-from"},
      {J(R"({"origin":"restore","kind":"incremental","restoredFrom":"con","now":""})"),
       "restored-from"},
      {merged(J(R"({"origin":"restore","kind":"incremental","now":""})"),
              obj({{"restoredFrom", JsVal::ascii(long_id)}})),
       "restored-from"},
      {J(R"({"origin":"restore","kind":"revert","restoredFrom":"r1"})"), "now"},
      {J(R"({"kind":"replacement","now":5})"), "now"},
      {J(R"({"origin":null,"kind":"incremental","now":null})"), "now"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(show(row.input));
    Host host = host_with(good());
    Played p = play_version(row.input, host);
    // An empty kinds string means the machine asked the host nothing.
    EXPECT_EQ(p.kinds(), "");
    EXPECT_EQ(show(p.end), std::string(R"({"end":"failed","why":")") + row.why + R"("})");
  }
  // An empty "now" is a String: accepted, and its changelog day is empty.
  Host host = host_with(good());
  // With now empty and origin null the hold still goes through.
  Played p = play_version(version_input(R"({"now":"","origin":null})"), host);
  EXPECT_EQ(show(p.end), R"({"end":"held","id":"m1"})");
  EXPECT_EQ(show(get(get(p.args_of("seal-held"), "changelog").as_array().at(0), "date")), R"("")");
  // A time the changelog day cannot be read from stops before anything is written.
  Host bad = host_with(good());
  // "yesterday" passes the String check but has no readable day, so the play diverges after
  // prior-history and never reaches seal-held.
  Played q = play_version(version_input(R"({"now":"yesterday"})"), bad);
  EXPECT_EQ(q.error, "diverged");
  EXPECT_EQ(q.kinds(), std::string(kStart) + " prior-history");
}

TEST(HoldVersion, Origins) {
  {
    Host host = host_with(good());
    Played p = play_version(version_input(R"({"origin":"scratch"})"), host);
    const JsVal& f = p.args_of("seal-held");
    EXPECT_EQ(show(get(get(f, "changelog").as_array().at(0), "change")),
              R"("Started v1.4 from a blank document")");
    EXPECT_EQ(show(get(f, "steps")), "[]");
    EXPECT_EQ(show(get(f, "original_frames")), "[]");
    EXPECT_TRUE(get(f, "restored_from").is_undefined());
  }
  {
    // The restored version's number names the change, whatever "changeText" says; revert bumps
    // the minor number.
    Host host = host_with(good());
    // A revert from r1 also asks prior-resolve, prior-hydrate and prior-read before prior-history;
    // the change text names the prior version 1.1, and author "Ann" is written.
    Played p = play_version(
        version_input(R"({"origin":"restore","kind":"revert","restoredFrom":"r1",)"
                      R"("changeText":"mine","author":"Ann"})"),
        host);
    EXPECT_EQ(p.kinds(), std::string(kStart) +
                             " prior-resolve prior-hydrate prior-read prior-history seal-held "
                             "record-folder owner-name");
    EXPECT_EQ(show(p.args_of("prior-resolve")), R"("r1")");
    const JsVal& f = p.args_of("seal-held");
    EXPECT_EQ(show(get(f, "version")), R"("1.4")");
    EXPECT_EQ(show(get(get(f, "changelog").as_array().at(0), "change")),
              R"("Restored from v1.1")");
    EXPECT_EQ(show(get(f, "author")), R"("Ann")");
    EXPECT_EQ(show(get(f, "title")), R"("T")");
    EXPECT_EQ(show(get(f, "restored_from")), R"("r1")");
    // Field order is part of the sealed record: title comes just before restored_from, which is
    // last.
    const Object& o = f.as_object();
    ASSERT_GE(o.size(), 2u);
    EXPECT_EQ(to_utf8(o[o.size() - 1].key), "restored_from");
    EXPECT_EQ(to_utf8(o[o.size() - 2].key), "title");
  }
  {
    // A trimmed change text is used; a replacement raises the major number; a history that is
    // not an Array gives no "version_history"; a falsy author is not written.
    Answers answers = good();
    // Inserted at the front so it comes before the prior-history answer from good().
    answers.insert(answers.begin(), {"prior-history", J(R"({"x":1})")});
    Host host = host_with(answers);
    // The change text loses its outer spaces, replacement turns 1.3 into 2.0, and author 0 is
    // falsy, so it is left out.
    Played p = play_version(
        version_input(R"({"kind":"replacement","changeText":"  new look ","author":0})"), host);
    const JsVal& f = p.args_of("seal-held");
    EXPECT_EQ(show(get(f, "version")), R"("2.0")");
    EXPECT_EQ(show(get(get(f, "changelog").as_array().at(0), "change")), R"("new look")");
    EXPECT_TRUE(get(f, "version_history").is_undefined());
    EXPECT_TRUE(get(f, "author").is_undefined());
  }
}

// Each row swaps one or two answers and checks how far the start gets and how it ends.
TEST(HoldVersion, StartBranches) {
  struct Row {
    Answers changes;
    const char* kinds;
    const char* end;  // "" for a diverged stop
  };
  const std::vector<Row> rows = {
      {{{"tip-resolve", J(R"({"id":"t1","lineage_id":"L1","pending_publish":true})")}},
       "tip-find tip-resolve", R"({"end":"failed","why":"tip-unpublished"})"},
      {{{"tip-resolve", J(R"({"id":"t1","lineage_id":"L1","pending_publish":1})")}},
       "tip-find tip-resolve tip-hydrate tip-sha held-dir mint-id is-link prior-history "
       "seal-held record-folder owner-name",
       R"({"end":"held","id":"m1"})"},
      {{{"tip-resolve", J(R"({"id":"t1","lineage_id":"a/b"})")}}, "tip-find tip-resolve",
       R"({"end":"failed","why":"tip"})"},
      {{{"tip-sha", J(R"("")")}}, "tip-find tip-resolve tip-hydrate tip-sha",
       R"({"end":"failed","why":"tip-unreadable"})"},
      {{{"mint-id", J(R"("bad id!")")}}, kMint, ""},
      {{{"mint-id", J("7")}}, kMint, ""},
      {{{"is-link", JsVal::boolean(true)}}, kStart, R"({"end":"failed","why":"link-name"})"},
      {{{"is-link", JsVal::ascii("true")}},
       "tip-find tip-resolve tip-hydrate tip-sha held-dir mint-id is-link prior-history "
       "seal-held record-folder owner-name",
       R"({"end":"held","id":"m1"})"},
      // A version the number cannot be made from diverges before anything is written.
      {{{"tip-resolve", J(R"({"id":"t1","lineage_id":"L1","version":{"x":1}})")}}, kStart, ""},
      {{{"prior-read", J(R"({"id":"r1","lineage_id":"L2","version":"1.1"})")}}, "", ""},
  };
  for (const Row& row : rows) {
    // The row's changes go first so they take the place of good()'s answers for the same kinds.
    Answers answers = row.changes;
    for (auto& a : good()) answers.push_back(a);
    SCOPED_TRACE(show(row.changes.front().second));
    Host host = host_with(answers);
    // The prior-read row must take the restore path, since prior-read is asked only there; only
    // its end is checked.
    const bool restore = row.changes.front().first == "prior-read";
    Played p = play_version(
        version_input(restore ? R"({"origin":"restore","restoredFrom":"r1"})" : "{}"), host);
    if (restore) {
      EXPECT_EQ(show(p.end), R"({"end":"failed","why":"prior-unverified"})");
      continue;
    }
    EXPECT_EQ(p.kinds(), row.kinds);
    // An empty expected end marks a row that stops as diverged rather than with an end.
    if (*row.end == '\0') {
      EXPECT_EQ(p.error, "diverged");
    } else {
      EXPECT_EQ(show(p.end), row.end);
    }
  }
}

// Each request of the restore path answered with the host's failure marker, then with an
// Object of the wrong shape.
TEST(HoldVersion, EachRequestFailed) {
  // The same order as kKinds, and here it is also the order of requests on the restore path.
  const std::vector<std::string> path = {
      "tip-find", "tip-resolve", "tip-hydrate", "tip-sha", "held-dir", "mint-id", "is-link",
      "prior-resolve", "prior-hydrate", "prior-read", "prior-history", "seal-held",
      "record-folder", "owner-name"};
  struct Why {
    const char* on_error;  // "error" answered
    const char* on_shape;  // {"ok":true} answered
  };
  // "" means the conversation goes on to hold; "diverged" a mismatch stop.
  const std::vector<Why> whys = {
      {"no-tip", "no-tip"},
      {"tip", "tip"},
      {"tip-cloud", "tip-cloud"},
      {"", "tip-unreadable"},
      {"held-dir", "held-dir"},
      {"", "diverged"},
      {"", ""},
      {"prior-unsafe", "prior-unsafe"},
      {"prior-unavailable", "prior-unavailable"},
      {"prior-unverified", "prior-unverified"},
      {"", ""},
      {"seal", "seal"},
      {"", ""},
      {"", ""},
  };
  // Two shapes for each request: shape 0 answers the string "error", shape 1 an Object of the
  // wrong shape.
  const JsVal input = version_input(R"({"origin":"restore","restoredFrom":"r1"})");
  for (int shape = 0; shape < 2; ++shape)
    for (std::size_t k = 0; k < path.size(); ++k) {
      const JsVal bad = shape ? J(R"({"ok":true})") : JsVal::ascii("error");
      SCOPED_TRACE(path[k] + " answered " + show(bad));
      Host host = host_with(good(), k, bad);
      Played p = play_version(input, host);
      // A string answer passes the checks at tip-sha and mint-id but an Object does not: tip-sha
      // then reports tip-unreadable and mint-id diverges.
      const std::string why = shape ? whys[k].on_shape : whys[k].on_error;
      if (why == "diverged") {
        EXPECT_EQ(p.error, "diverged");
        // On divergence the request that got the bad answer is the last one made.
        EXPECT_EQ(p.requests.size(), k + 1);
      } else if (why.empty()) {
        // An ignored bad answer still lets all fourteen requests be made.
        EXPECT_EQ(p.requests.size(), path.size());
        EXPECT_EQ(get(p.end, "end"), JsVal::ascii("held"));
      } else {
        EXPECT_EQ(show(p.end), R"({"end":"failed","why":")" + why + R"("})");
        EXPECT_EQ(p.requests.size(), k + 1);  // nothing asked after the failure
      }
    }
}

TEST(HoldVersion, ReplayDropsWhy) {
  // Kind "x" fails the kind check; replay keeps only the end, while next also reports why.
  EXPECT_EQ(testing::replay_text("holdVersion", J(R"({"kind":"x","now":""})"), J("[]")),
            R"({"steps":[],"end":{"end":"failed"}})");
  EXPECT_EQ(testing::next_text("holdVersion", J(R"({"kind":"x","now":""})"), J("[]")),
            R"({"done":{"end":"failed","why":"kind"}})");
  // A first tip-find answered "no" fails the edit hold, and the replayed step keeps its kind.
  EXPECT_EQ(testing::replay_text("holdEdit", JsVal(), J(R"([{"k":"tip-find","o":"no"}])")),
            R"({"steps":[{"k":"tip-find"}],"end":{"end":"failed"}})");
}

// edit_of and parent_updated_at come from opened only when it is an Object whose id is valid; "o
// 1", a String or a non-Object input fall back to the tip's t1 and U0.
TEST(HoldEdit, Sources) {
  struct Row {
    const char* input;
    const char* fields;
  };
  const std::vector<Row> rows = {
      {"{}",
       R"({"id":"m1","lineage_id":"L1","edit_of":"t1","version_pending":false,)"
       R"("parent_content_sha256":"s1","parent_updated_at":"U0"})"},
      {R"({"opened":{"id":"o1"}})",
       R"({"id":"m1","lineage_id":"L1","edit_of":"o1","version_pending":false,)"
       R"("parent_content_sha256":"s1","parent_updated_at":null})"},
      {R"({"opened":{"id":"o1","updated_at":"U7"}})",
       R"({"id":"m1","lineage_id":"L1","edit_of":"o1","version_pending":false,)"
       R"("parent_content_sha256":"s1","parent_updated_at":"U7"})"},
      {R"({"opened":{"id":"o 1","updated_at":"U7"}})",
       R"({"id":"m1","lineage_id":"L1","edit_of":"t1","version_pending":false,)"
       R"("parent_content_sha256":"s1","parent_updated_at":"U0"})"},
      {R"({"opened":"o1"})",
       R"({"id":"m1","lineage_id":"L1","edit_of":"t1","version_pending":false,)"
       R"("parent_content_sha256":"s1","parent_updated_at":"U0"})"},
      {"5",
       R"({"id":"m1","lineage_id":"L1","edit_of":"t1","version_pending":false,)"
       R"("parent_content_sha256":"s1","parent_updated_at":"U0"})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    Host host = host_with(good());
    Played p = play_edit(J(row.input), host);
    // An edit makes no prior-* or prior-history request and seals with version_pending false.
    EXPECT_EQ(p.kinds(), std::string(kStart) + " seal-held record-folder owner-name");
    EXPECT_EQ(show(p.args_of("seal-held")), row.fields);
    EXPECT_EQ(show(p.end), R"({"end":"held","id":"m1"})");
  }
  // A tip whose "updated_at" is not a String gives a Null parent time.
  Host host = host_with(good(J(R"({"id":"t1","lineage_id":"L1","updated_at":5})")));
  Played p = play_edit(J("{}"), host);
  EXPECT_EQ(show(get(p.args_of("seal-held"), "parent_updated_at")), "null");
}

TEST(HoldEdit, EachRequestFailed) {
  // k counts requests in the order the edit path asks them: with no prior requests, index 7 is
  // seal-held rather than kKinds[7].
  const std::vector<const char*> whys = {"no-tip", "tip", "tip-cloud", "tip-unreadable",
                                         "held-dir", "",   "",          "seal", "", ""};
  for (std::size_t k = 0; k < whys.size(); ++k) {
    SCOPED_TRACE(k);
    // Each request in turn is answered with the Array ["x"].
    Host host = host_with(good(), k, J(R"(["x"])"));
    Played p = play_edit(J("{}"), host);
    // Request 5 is mint-id, and an Array there makes the play diverge.
    if (k == 5) {
      EXPECT_EQ(p.error, "diverged");
    } else if (*whys[k] == '\0') {
      EXPECT_EQ(show(p.end), R"({"end":"held","id":"m1"})");
    } else {
      EXPECT_EQ(show(p.end), R"({"end":"failed","why":")" + std::string(whys[k]) + R"("})");
      // A failure stops the conversation, so nothing is asked after request k.
      EXPECT_EQ(p.requests.size(), k + 1);
    }
  }
}

}  // namespace
}  // namespace morvid
