// The approval machine played as the host plays it: the claim, the landing path and its
// naming, each recovery path, the finishing retries and the bounds of every loop.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "machine_harness.hpp"
#include "review/approve.hpp"
#include "test_util.hpp"
#include "value/hash.hpp"
#include "value/val_ops.hpp"

namespace morvid {
namespace {

using testing::Host;
using testing::J;
using testing::play;
using testing::Played;
using testing::show;

// Equals the "now" of every input below, so a claim dated kNow has an age of zero.
constexpr double kNow = 1700000000000;

// Builds the base input for item abc at kNow with landing on, with the keys of extra laid over it.
JsVal input(const char* extra = "{}") {
  return testing::with_keys(J(R"({"id":"abc","now":1700000000000,"land":true})"), extra);
}

// The held document: its "id" matches the input id, and its title "My SOP" gives the stem my_sop
// used for every name.
const char* const kHeld = R"({"stem":"abc","id":"abc","title":"My SOP","version_pending":true})";

// A host that lands the item cleanly; tests override single kinds.
Host landing() {
  Host h;
  // Each of these kinds succeeds only on the exact "ok".
  for (const char* ok : {"claim-create", "confine", "copy", "link", "unlink-src", "trash",
                         "clear-markers", "write-waiting", "rename", "drop-temp", "record-done",
                         "local-tidy", "release", "undo", "dest", "mkdir", "sleep", "claim-remove",
                         "folder"})
    h.on(ok, JsVal::ascii("ok"));
  // In this machine the String "found" is what each lookup returns when the item is present.
  for (const char* found : {"find", "dest-find", "held-find", "refind"})
    h.on(found, JsVal::ascii("found"));
  // "exists" false makes the first name free; "verify" true accepts the copy; "held-gone"
  // "present" and "finish" "finalized" cover the later paths.
  h.on("held-read", J(kHeld))
      .on("exists", JsVal::boolean(false))
      .on("is-link", JsVal::boolean(false))
      .on("verify", JsVal::boolean(true))
      .on("read-done", JsVal::null())
      .on("held-gone", JsVal::ascii("present"))
      .on("finish", JsVal::ascii("finalized"));
  return h;
}

// Handed to play with each run; the replay texts below show it reduces a failure to
// {"end":"failed"} without its step.
JsVal replay_end(JsVal end) {
  return approval_replay_end(std::move(end));
}

Played approve_with(Host& host, const JsVal& in = input()) {
  return play("approve", in, host, replay_end);
}

// The full kinds of a clean landing; no "finish" appears because the base input has no "finalize".
const char* const kLanding =
    "find claim-create dest-find folder dest held-find held-read confine exists is-link copy "
    "verify link drop-temp unlink-src record-done clear-markers local-tidy release";
// finalized is false here because "finish" is never asked without "finalize".
const char* const kLanded = R"({"end":"landed","finalized":false,"unfinished":false})";

// The size check comes first so that the compare position cannot wrap around.
bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The kinds asked, repeated n times.
std::string times(int n, const std::string& kinds) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (out.empty() ? "" : " ") + kinds;
  return out;
}

TEST(Approve, Lands) {
  Host host = landing();
  Played p = approve_with(host);
  EXPECT_EQ(p.kinds(), kLanding);
  EXPECT_EQ(show(p.end), kLanded);
  // "folder" answered "ok", so the item goes to "folder".
  EXPECT_EQ(show(p.args_of("dest")), R"("folder")");
  // The landed name is the title in lower case with its space turned into an underscore.
  EXPECT_EQ(show(p.args_of("exists")), R"("my_sop")");
  EXPECT_EQ(show(p.args_of("link")), R"("my_sop")");
  EXPECT_EQ(show(p.args_of("copy")), R"("my_sop")");
}

// An item that is not found asks only "read-done" and ends already, without claiming.
TEST(Approve, NotFound) {
  Host host = landing();
  host.on("find", JsVal::ascii("gone"));
  Played p = approve_with(host);
  EXPECT_EQ(p.kinds(), "find read-done");
  EXPECT_EQ(show(p.end), R"({"end":"already"})");
}

// The age limit of an approval claim is 600000 ms: at exactly that age it still blocks, one
// millisecond older it gives way.
TEST(Approve, Claims) {
  struct Row {
    JsVal claim;  // the "claim-read" answer after one "EEXIST"
    bool blocks;
  };
  // Builds a claim Object with operation op dated at.
  const auto claim = [](const char* op, double at) {
    return obj({{"op", JsVal::ascii(op)}, {"at", JsVal::number(at)}});
  };
  // A date in the future blocks; discard claims of any age, other operations, NaN or String dates,
  // a missing date and non-Object claims all give way.
  const std::vector<Row> rows = {
      {claim("approve", kNow - 600000), true},
      {claim("approve", kNow - 600001), false},
      {claim("approve", kNow + 3600000), true},  // a clock ahead blocks until its date + 10 min
      {claim("discard", kNow), false},
      {claim("discard", kNow - 1e12), false},
      {claim("other", kNow), false},
      {claim("approve", std::numeric_limits<double>::quiet_NaN()), false},
      {J(R"({"op":"approve","at":"1700000000000"})"), false},
      {J(R"({"op":"approve"})"), false},
      {JsVal::ascii("error"), false},
      {JsVal(), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(show(row.claim));
    Host host = landing();
    // The first "claim-create" meets EEXIST and the second one succeeds.
    host.on("claim-create", {JsVal::ascii("EEXIST"), JsVal::ascii("ok")})
        .on("claim-read", row.claim);
    // Landing is off, so a taken claim ends at "write-waiting" and keeps the compared kinds short.
    Played p = approve_with(host, input(R"({"land":false})"));
    if (row.blocks) {
      EXPECT_EQ(p.kinds(), "find claim-create claim-read");
      EXPECT_EQ(show(p.end), R"({"end":"already"})");
    } else {
      EXPECT_EQ(p.kinds(), "find claim-create claim-read claim-remove claim-create write-waiting release");
      EXPECT_EQ(show(p.end), R"({"end":"waiting"})");
    }
  }
  // Three removable claims in a row: not claimed, nothing to release.
  Host host = landing();
  host.on("claim-create", JsVal::ascii("EEXIST")).on("claim-read", claim("discard", kNow));
  Played p = approve_with(host);
  EXPECT_EQ(p.kinds(), "find " + times(3, "claim-create claim-read claim-remove"));
  EXPECT_EQ(show(p.end), R"({"end":"already"})");
  // Any other answer is not claimed at once.
  Host other = landing();
  // Any answer other than "ok" or EEXIST ends the claim at once: no read, no retry.
  other.on("claim-create", JsVal::ascii("EACCES"));
  EXPECT_EQ(approve_with(other).kinds(), "find claim-create");
}

TEST(Approve, ClaimAsDiscard) {
  // A fresh discard claim blocks a discard; an approval claim blocks it as well.
  for (const char* op : {"discard", "approve"}) {
    // A bare host answers only the two claim kinds that claim_as asks here.
    Host host;
    host.on("claim-create", JsVal::ascii("EEXIST"))
        .on("claim-read", obj({{"op", JsVal::ascii(op)}, {"at", JsVal::number(kNow)}}));
    std::vector<std::string> asked;
    Array trace;
    // Drive claim_as directly through the replay protocol.
    for (int i = 0; i < 5; ++i) {
      // Starts true so the check below proves that claim_as returned false.
      bool taken = true;
      // Each round runs claim_as from the start against the trace so far; the result records its
      // status and the requests asked.
      MachineRun run = run_machine(trace, [&](Io& io) {
        taken = claim_as("discard", kNow, io);
        return obj({{"end", JsVal::boolean(taken)}});
      });
      // Done after exactly two requests, "claim-create" then "claim-read": a fresh claim of either
      // operation blocks a discard without being removed.
      if (run.status == MachineRun::Status::Done) {
        EXPECT_FALSE(taken) << op;
        EXPECT_EQ(run.asked.size(), 2u) << op;
        break;
      }
      // The last request asked is the pending one; its answer is appended and the next round
      // replays with it.
      const Request& r = run.asked.back();
      JsVal answer;
      ASSERT_TRUE(host.answer(r.kind, r.args, answer));
      // These entries carry no "a" key, as the entry helpers do when there are no arguments.
      trace.push_back(obj({{"k", JsVal::ascii(r.kind)}, {"o", answer}}));
    }
  }
}

// "land":1 is not exactly true, so the item waits instead of landing.
TEST(Approve, Waiting) {
  Host host = landing();
  Played p = approve_with(host, input(R"({"land":1})"));
  EXPECT_EQ(p.kinds(), "find claim-create write-waiting release");
  EXPECT_EQ(show(p.end), R"({"end":"waiting"})");
  // A failed "write-waiting" ends as threw with its step, yet "release" is still asked.
  Host failing = landing();
  failing.on("write-waiting", JsVal::ascii("error"));
  Played q = approve_with(failing, input(R"({"land":false})"));
  EXPECT_EQ(q.kinds(), "find claim-create write-waiting release");
  EXPECT_EQ(show(q.end), R"({"end":"threw","step":"write-waiting"})");
}

TEST(Approve, Destination) {
  // One destination case: the item id, the "dest-key" answer, the "folder" answer, the kinds up to
  // "held-find", and the "dest" argument.
  struct Row {
    const char* id;
    JsVal key;  // the "dest-key" answer
    JsVal folder;
    const char* kinds;  // up to "held-find"
    const char* dest;
  };
  const std::string hex = "copy.0123456789abcdef";
  // Only "copy." followed by sixteen lowercase hex digits asks "dest-key"; a key such as "COM1" or
  // a number skips "folder", and ids that are not safe tokens do too; every "open-folder" is
  // followed by "mkdir".
  const std::vector<Row> rows = {
      {"abc", JsVal(), JsVal::ascii("ok"), "dest-find folder dest held-find", "folder"},
      {"abc", JsVal(), JsVal::ascii("gone"), "dest-find folder dest held-find", "root"},
      {"abc", JsVal(), JsVal::ascii("invalid"), "dest-find folder dest held-find", "root"},
      {"abc", JsVal(), JsVal::ascii("error"), "dest-find folder dest mkdir held-find",
       "open-folder"},
      {"copy.0123456789abcdef", JsVal::ascii("k1"), JsVal::ascii("ok"),
       "dest-find dest-key folder dest held-find", "folder"},
      {"copy.0123456789ABCDEF", JsVal(), JsVal::ascii("ok"), "dest-find folder dest held-find",
       "folder"},
      {"copy.0123456789abcdeg", JsVal(), JsVal::ascii("ok"), "dest-find folder dest held-find",
       "folder"},
      {"copy.0123456789abcdef", JsVal::ascii("COM1"), JsVal::ascii("ok"),
       "dest-find dest-key dest mkdir held-find", "open-folder"},
      {"copy.0123456789abcdef", JsVal::number(5), JsVal::ascii("ok"),
       "dest-find dest-key dest mkdir held-find", "open-folder"},
      {"a b", JsVal(), JsVal::ascii("ok"), "dest-find dest mkdir held-find", "open-folder"},
      {"", JsVal(), JsVal::ascii("ok"), "dest-find dest mkdir held-find", "open-folder"},
  };
  // Only the kinds up to "held-find" are compared, since later kinds do not depend on the
  // destination.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    Host host = landing();
    host.on("dest-key", row.key).on("folder", row.folder);
    JsVal in = input();
    set_key(in, "id", JsVal::ascii(row.id));
    Played p = approve_with(host, in);
    const std::string kinds = p.kinds();
    const std::string want = std::string("find claim-create ") + row.kinds;
    EXPECT_EQ(kinds.substr(0, want.size()), want);
    EXPECT_EQ(show(p.args_of("dest")), std::string("\"") + row.dest + "\"");
  }
  // A 65-unit id is not a safe token.
  JsVal in = input();
  // 65 copies of one letter: too long for a safe token, so the destination falls back to
  // "open-folder".
  set_key(in, "id", JsVal::ascii(std::string(65, 'a')));
  Host host = landing();
  Played p = approve_with(host, in);
  EXPECT_EQ(show(p.args_of("dest")), R"("open-folder")");
}

TEST(Approve, Names) {
  {
    Host host = landing();
    // The answer depends on the name asked: my_sop and my_sop_01 are taken, so the first free name
    // is my_sop_02.
    host.on("exists", [](const JsVal& a) {
      return JsVal::boolean(is_string_eq(a, "my_sop") || is_string_eq(a, "my_sop_01"));
    });
    Played p = approve_with(host);
    EXPECT_EQ(show(p.args_of("link")), R"("my_sop_02")");
    EXPECT_EQ(show(p.end), kLanded);
  }
  {
    Host host = landing();
    // Every numbered name is taken: "exists" is asked 100 times, my_sop then my_sop_01 to
    // my_sop_99 zero-padded to two digits, then "mint" supplies the suffix x7.
    host.on("exists", JsVal::boolean(true)).on("mint", JsVal::ascii("x7"));
    Played p = approve_with(host);
    EXPECT_EQ(show(p.args_of("exists", 99)), R"("my_sop_99")");
    EXPECT_EQ(show(p.args_of("exists", 9)), R"("my_sop_09")");
    EXPECT_EQ(show(p.args_of("exists", 10)), R"("my_sop_10")");
    EXPECT_TRUE(p.args_of("exists", 100).is_undefined());
    EXPECT_EQ(show(p.args_of("link")), R"("my_sop_x7")");
    EXPECT_EQ(show(p.end), kLanded);
  }
  // Each "mint" answer is not a String; the run diverges before any "release".
  for (JsVal bad : {JsVal::number(7), JsVal(), JsVal::null(), J("[]")}) {
    // A "mint" answer that is not a String diverges, and no release is asked.
    Host host = landing();
    host.on("exists", JsVal::boolean(true)).on("mint", bad);
    Played p = approve_with(host);
    EXPECT_EQ(p.error, "diverged");
    EXPECT_EQ(p.kinds().find("release"), std::string::npos);
  }
}

TEST(Approve, Titles) {
  struct Row {
    // Each row's title is raw JSON text for "title", and an empty stem marks a diverged stop.
    const char* title;  // JSON, "" for absent
    const char* stem;   // "" for a diverged stop
  };
  // Titles that are absent, null, empty or left with nothing usable give "untitled"; any
  // non-String title diverges.
  const std::vector<Row> rows = {
      {R"("My SOP")", "my_sop"}, {"", "untitled"},   {"null", "untitled"},
      {R"("")", "untitled"},     {R"("!!!")", "untitled"}, {"0", ""},
      {"false", ""},             {"true", ""},       {"5", ""},
      {"[]", ""},                {"{}", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.title);
    JsVal held = J(R"({"stem":"abc","id":"abc","version_pending":true})");
    // An empty title text leaves the key out altogether.
    if (*row.title) set_key(held, "title", J(row.title));
    Host host = landing();
    host.on("held-read", held);
    Played p = approve_with(host);
    if (*row.stem) {
      EXPECT_EQ(show(p.args_of("link")), std::string("\"") + row.stem + "\"");
    } else {
      EXPECT_EQ(p.error, "diverged");
      // The divergence comes right after "confine", before the first "exists".
      EXPECT_EQ(p.kinds(), "find claim-create dest-find folder dest held-find held-read confine");
    }
  }
}

TEST(Approve, Placing) {
  // A host override, the kinds from "is-link" on, and the end of that placing case.
  struct Row {
    std::function<void(Host&)> setup;
    const char* tail;  // the kinds from "is-link" on
    const char* end;
  };
  const char* const kAfter = "unlink-src record-done clear-markers local-tidy release";
  // A link in the way, a copy error or a "verify" answer that is not exactly true fails the named
  // step; EEXIST on "link", or EPERM with "access" "exists", starts a new pass; EPERM with
  // "access" "no" falls back to "rename".
  const std::vector<Row> rows = {
      {[](Host& h) { h.on("is-link", JsVal::boolean(true)); },
       "is-link refind release", R"({"end":"failed","step":"link-name"})"},
      {[](Host& h) { h.on("copy", JsVal::ascii("error")); },
       "is-link copy drop-temp held-gone refind release", R"({"end":"failed","step":"copy"})"},
      {[](Host& h) { h.on("verify", JsVal::ascii("true")); },
       "is-link copy verify drop-temp refind release", R"({"end":"failed","step":"verify"})"},
      {[](Host& h) {
         h.on("link", {JsVal::ascii("EEXIST"), JsVal::ascii("ok")});
       },
       "is-link copy verify link drop-temp exists is-link copy verify link drop-temp", kLanded},
      {[](Host& h) {
         h.on("link", JsVal::ascii("EPERM")).on("access", {JsVal::ascii("exists"), JsVal::ascii("no")});
       },
       "is-link copy verify link access drop-temp exists is-link copy verify link access rename",
       kLanded},
      {[](Host& h) { h.on("link", JsVal::ascii("EPERM")).on("access", JsVal::ascii("no")).on("rename", JsVal::ascii("EBUSY")); },
       "is-link copy verify link access rename drop-temp refind release",
       R"({"end":"failed","step":"rename"})"},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    Host host = landing();
    rows[i].setup(host);
    Played p = approve_with(host);
    const std::string kinds = p.kinds();
    // The kinds before "is-link" are the same in every row.
    const std::string prefix = "find claim-create dest-find folder dest held-find held-read confine exists ";
    // Stops the row if the prefix differs, since the tail below is cut at the prefix length.
    ASSERT_EQ(kinds.substr(0, prefix.size()), prefix);
    std::string want = rows[i].tail;
    // Only landed rows go on to remove the source and close.
    if (std::string(rows[i].end) == kLanded) want += std::string(" ") + kAfter;
    EXPECT_EQ(kinds.substr(prefix.size()), want);
    EXPECT_EQ(show(p.end), rows[i].end);
  }
}

TEST(Approve, NoFreeName) {
  Host host = landing();
  // Every link meets EEXIST: twenty placing passes, each asking "exists" once since the first name
  // is free, then "refind" and "release".
  host.on("link", JsVal::ascii("EEXIST"));
  Played p = approve_with(host);
  EXPECT_EQ(p.kinds(), "find claim-create dest-find folder dest held-find held-read confine " +
                           times(20, "exists is-link copy verify link drop-temp") +
                           " refind release");
  EXPECT_EQ(show(p.end), R"({"end":"failed","step":"no-free-name"})");
}

// Every name taken on every pass: 106 requests a pass, twenty passes. Written out as the host
// stores it and replayed in one call (playing it request by request replays it 2000 times).
TEST(Approve, EveryNameTaken) {
  // Builds one trace entry: kind "k", arguments "a" only when given, and answer "o".
  auto entry = [](const char* k, JsVal a, JsVal o) {
    JsVal e = obj({{"k", JsVal::ascii(k)}});
    if (!a.is_undefined()) set_key(e, "a", std::move(a));
    set_key(e, "o", std::move(o));
    return e;
  };
  const JsVal ok = JsVal::ascii("ok");
  const JsVal found = JsVal::ascii("found");
  // The eight entries before the first placing pass, with the item found and the destination
  // "folder".
  Array trace = {entry("find", {}, found),       entry("claim-create", {}, ok),
                 entry("dest-find", {}, found),  entry("folder", {}, ok),
                 entry("dest", JsVal::ascii("folder"), ok), entry("held-find", {}, found),
                 entry("held-read", {}, J(kHeld)), entry("confine", {}, ok)};
  // Each pass asks 106 requests: 100 "exists", "mint", "is-link", "copy", "verify", "link" and
  // "drop-temp".
  for (int pass = 0; pass < 20; ++pass) {
    trace.push_back(entry("exists", JsVal::ascii("my_sop"), JsVal::boolean(true)));
    for (int n = 1; n <= 99; ++n) {
      // Numbers below 10 are zero-padded: n = 7 gives my_sop_07, n = 42 gives my_sop_42.
      const std::string name = std::string(n < 10 ? "my_sop_0" : "my_sop_") + std::to_string(n);
      trace.push_back(entry("exists", JsVal::ascii(name), JsVal::boolean(true)));
    }
    // The minted suffix m gives the name my_sop_m.
    trace.push_back(entry("mint", {}, JsVal::ascii("m")));
    trace.push_back(entry("is-link", JsVal::ascii("my_sop_m"), JsVal::boolean(false)));
    trace.push_back(entry("copy", JsVal::ascii("my_sop_m"), ok));
    trace.push_back(entry("verify", {}, JsVal::boolean(true)));
    // EEXIST on "link" forces the next pass.
    trace.push_back(entry("link", JsVal::ascii("my_sop_m"), JsVal::ascii("EEXIST")));
    trace.push_back(entry("drop-temp", {}, ok));
  }
  // After the twentieth pass the item is looked up again and found.
  trace.push_back(entry("refind", {}, found));
  // 8 + 20 × 106 + 1 = 2129 entries.
  EXPECT_EQ(trace.size(), 8u + 20 * 106 + 1);
  EXPECT_EQ(testing::next_text("approve", input(), JsVal::array(trace)), R"({"next":{"k":"release"}})");
  trace.push_back(entry("release", {}, ok));
  // Once "release" is answered the run ends with no free name.
  EXPECT_EQ(testing::next_text("approve", input(), JsVal::array(trace)),
            R"({"done":{"end":"failed","step":"no-free-name"}})");
  // The replayed trace ends with the "refind" and "release" entries, and the replayed end drops
  // the step.
  EXPECT_TRUE(ends_with(testing::replay_text("approve", input(), JsVal::array(trace)),
                        R"({"k":"refind"},{"k":"release"}],"end":{"end":"failed"}})"));
}

TEST(Approve, SourceRemoval) {
  struct Row {
    const char* in;
    JsVal trash;
    std::vector<JsVal> unlink;  // in turn
    const char* tail;  // from the removal on
    const char* end;
  };
  // Only "hasTrash" exactly true asks "trash"; a failing trash falls back to "unlink-src"; without
  // a trash a failed unlink is tried once more; a final unlink failure asks "undo" and fails.
  const std::vector<Row> rows = {
      {R"({"hasTrash":true})", JsVal::ascii("ok"), {JsVal::ascii("ok")},
       "trash record-done clear-markers local-tidy release", kLanded},
      {R"({"hasTrash":true})", JsVal::ascii("error"), {JsVal::ascii("ok")},
       "trash unlink-src record-done clear-markers local-tidy release", kLanded},
      {R"({"hasTrash":1})", JsVal::ascii("error"), {JsVal::ascii("ok")},
       "unlink-src record-done clear-markers local-tidy release", kLanded},
      {R"({"hasTrash":true})", JsVal::ascii("error"), {JsVal::ascii("error")},
       "trash unlink-src undo held-gone refind release", R"({"end":"failed","step":"unlink"})"},
      // Without a trash the source is unlinked, and once more when that fails.
      {"{}", JsVal(), {JsVal::ascii("error"), JsVal::ascii("ok")},
       "unlink-src unlink-src record-done clear-markers local-tidy release", kLanded},
      {"{}", JsVal(), {JsVal::ascii("error")},
       "unlink-src unlink-src undo held-gone refind release", R"({"end":"failed","step":"unlink"})"},
  };
  for (const Row& row : rows) {
    Host host = landing();
    // The "unlink-src" answers are used in turn.
    host.on("trash", row.trash).on("unlink-src", row.unlink);
    Played p = approve_with(host, input(row.in));
    EXPECT_TRUE(ends_with(p.kinds(), std::string(" confine exists is-link copy verify link drop-temp ") + row.tail)) << row.in << ": " << p.kinds();
    EXPECT_EQ(show(p.end), row.end) << row.in;
  }
  // After a failed unlink, "undo" is asked with the landed name.
  Host host = landing();
  host.on("unlink-src", JsVal::ascii("error"));
  Played p = approve_with(host);
  EXPECT_EQ(show(p.args_of("undo")), R"("my_sop")");
}

TEST(Approve, HeldDocument) {
  struct Row {
    JsVal held;
    JsVal gone;
    const char* end;
  };
  // A non-Object held answer fails as not-held when "held-gone" is "gone" and not-holdable
  // otherwise; a "parent_version_id", a true "pending_publish" or an id that differs from the
  // input's all make it not-holdable.
  const std::vector<Row> rows = {
      {JsVal::ascii("x"), JsVal::ascii("gone"), "not-held"},
      {JsVal::ascii("x"), JsVal::ascii("error"), "not-holdable"},
      {J(R"({"stem":"abc","id":"abc","version_pending":true,"parent_version_id":"p"})"), JsVal(),
       "not-holdable"},
      {J(R"({"stem":"abc","id":"abc","version_pending":true,"pending_publish":true})"), JsVal(),
       "not-holdable"},
      {J(R"({"stem":"abc","id":"abd","version_pending":true})"), JsVal(), "not-holdable"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(show(row.held));
    Host host = landing();
    // "refind" answers "found" so the not-held case is retried once.
    host.on("held-read", row.held).on("held-gone", row.gone).on("refind", JsVal::ascii("found"));
    Played p = approve_with(host);
    // A "not-held" admit is retried once when the item is found again; the second one fails alike.
    EXPECT_EQ(show(p.end), std::string(R"({"end":"failed","step":")") + row.end + R"("})");
  }
}

TEST(Approve, Recovery) {
  // The kinds of a second admit that lands, from "dest-find" to "unlink-src".
  const std::string admit_ok =
      "dest-find folder dest held-find held-read confine exists is-link copy verify link "
      "drop-temp unlink-src";
  const std::string landed_tail = "record-done clear-markers local-tidy release";
  struct Row {
    std::function<void(Host&)> setup;
    std::string kinds;  // after "find claim-create"
    const char* end;
  };
  // Each row shows a recovery path after a failed admit: found again, not found, waiting until
  // found, or done elsewhere while waiting.
  const std::vector<Row> rows = {
      // "not-held", found again: a second admit.
      {[](Host& h) { h.on("dest-find", {JsVal::ascii("no"), JsVal::ascii("found")}); },
       "dest-find refind " + admit_ok + " " + landed_tail, kLanded},
      // Any other failure, found again: failed with its step.
      {[](Host& h) { h.on("confine", JsVal::ascii("no")); },
       "dest-find folder dest held-find held-read confine refind release",
       R"({"end":"failed","step":"confine"})"},
      // Not found: wait until it is found, then admit once more, whatever the step.
      {[](Host& h) {
         h.on("confine", {JsVal::ascii("no"), JsVal::ascii("ok")})
             .on("refind", {JsVal::ascii("no"), JsVal::ascii("no"), JsVal::ascii("found")});
       },
       "dest-find folder dest held-find held-read confine refind refind read-done sleep refind "
       "refind " + admit_ok + " " + landed_tail,
       kLanded},
      // The second admit's failure is final.
      {[](Host& h) {
         h.on("confine", JsVal::ascii("no"))
             .on("refind", {JsVal::ascii("no"), JsVal::ascii("found")});
       },
       "dest-find folder dest held-find held-read confine refind refind refind dest-find folder "
       "dest held-find held-read confine release",
       R"({"end":"failed","step":"confine"})"},
      // Done elsewhere while waiting.
      {[](Host& h) {
         // "read-done" answers null, then undefined, then an Object; the Object is done elsewhere,
         // so the third look ends already.
         h.on("dest-find", JsVal::ascii("no"))
             .on("refind", JsVal::ascii("no"))
             .on("read-done", {JsVal::null(), JsVal(), J("{}")});
       },
       "dest-find refind " + times(2, "refind read-done sleep") + " refind read-done release",
       R"({"end":"already"})"},
      // Never found: twenty waits, one more look, then already.
      {[](Host& h) { h.on("dest-find", JsVal::ascii("no")).on("refind", JsVal::ascii("no")); },
       "dest-find refind " + times(20, "refind read-done sleep") + " refind read-done release",
       R"({"end":"already"})"},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    Host host = landing();
    rows[i].setup(host);
    Played p = approve_with(host);
    EXPECT_EQ(p.kinds(), "find claim-create " + rows[i].kinds);
    EXPECT_EQ(show(p.end), rows[i].end);
  }
  // The twentieth sleep of the longest wait asks 100.
  Host host = landing();
  host.on("dest-find", JsVal::ascii("no")).on("refind", JsVal::ascii("no"));
  EXPECT_EQ(show(approve_with(host).args_of("sleep", 19)), "100");
}

TEST(Approve, Finish) {
  struct Row {
    std::vector<JsVal> answers;
    const char* sleeps;  // the "sleep" arguments
    const char* end;
  };
  // A thrown EBUSY from "finish".
  const JsVal busy = J(R"({"threw":"EBUSY"})");
  // EBUSY, EAGAIN and UNKNOWN are retried with sleeps of 200, 400 and 600; after three retries the
  // item stays unfinished; ENOENT and the lowercase "ebusy" are not retried, and neither are
  // non-"finalized" answers.
  const std::vector<Row> rows = {
      {{JsVal::ascii("finalized")}, "", R"({"end":"landed","finalized":true,"unfinished":false})"},
      {{JsVal::ascii("not-finalized")}, "", R"({"end":"landed","finalized":false,"unfinished":true})"},
      {{JsVal::number(1)}, "", R"({"end":"landed","finalized":false,"unfinished":true})"},
      {{busy}, "200 400 600", R"({"end":"landed","finalized":false,"unfinished":true})"},
      {{J(R"({"threw":"EAGAIN"})"), J(R"({"threw":"UNKNOWN"})"), JsVal::ascii("finalized")},
       "200 400", R"({"end":"landed","finalized":true,"unfinished":false})"},
      {{J(R"({"threw":"ENOENT"})")}, "", R"({"end":"landed","finalized":false,"unfinished":true})"},
      {{J(R"({"threw":"ebusy"})")}, "", R"({"end":"landed","finalized":false,"unfinished":true})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(show(row.answers.front()));
    Host host = landing();
    host.on("finish", row.answers);
    // "finish" is only asked when "finalize" is true.
    Played p = approve_with(host, input(R"({"finalize":true})"));
    EXPECT_EQ(show(p.end), row.end);
    std::string sleeps;
    // Collects the "sleep" arguments until there is no further request of that kind.
    for (std::size_t n = 0; !p.args_of("sleep", n).is_undefined(); ++n)
      sleeps += (n ? " " : "") + show(p.args_of("sleep", n));
    EXPECT_EQ(sleeps, row.sleeps);
  }
}

TEST(Approve, ClearMarkers) {
  Host host = landing();
  // A failing "clear-markers" ends as threw, skips "local-tidy", and still asks "release".
  host.on("clear-markers", JsVal::ascii("error"));
  Played p = approve_with(host);
  EXPECT_EQ(show(p.end), R"({"end":"threw","step":"clear-markers"})");
  EXPECT_TRUE(ends_with(p.kinds(), " unlink-src record-done clear-markers release"));
}

TEST(Approve, BadInput) {
  // Inputs that are not Objects, lack "id" or "now", or carry a non-String id or a String "now"
  // are refused.
  for (const char* in : {"5", "null", "[]", R"({"now":1})", R"({"id":5,"now":1})",
                         R"({"id":"a","now":"1"})", R"({"id":"a"})"}) {
    // The trace 5 on its own is a bad trace, so this shows the input is checked before the trace.
    EXPECT_EQ(testing::next_text("approve", J(in), JsVal::number(5)), "error:bad-input") << in;
    EXPECT_EQ(testing::replay_text("approve", J(in), J("[]")), "error:bad-input") << in;
  }
  // A "now" that is NaN or infinite is refused too.
  for (double now : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    JsVal in = obj({{"id", JsVal::ascii("a")}, {"now", JsVal::number(now)}});
    EXPECT_EQ(testing::next_text("approve", in, J("[]")), "error:bad-input");
  }
  EXPECT_EQ(testing::next_text("approve", input(), JsVal::number(5)), "error:bad-trace");
}

TEST(Approve, ReplayEnds) {
  Host host = landing();
  // The first admit fails as not-held and the item is found again, so a second admit runs;
  // "held-find" answering "no" fails that one as well.
  host.on("dest-find", JsVal::ascii("no")).on("refind", JsVal::ascii("found"));
  host.on("held-find", JsVal::ascii("no"));
  Played p = approve_with(host);
  EXPECT_EQ(show(p.end), R"({"end":"failed","step":"not-held"})");
  EXPECT_TRUE(ends_with(testing::replay_text("approve", input(), JsVal::array(p.trace)),
                        R"(,"end":{"end":"failed"}})"));
}

TEST(Holdable, At) {
  // Builds a pending document whose "id" is the given raw JSON text.
  const auto doc = [](const char* id) {
    return obj({{"id", J(id)}, {"version_pending", JsVal::boolean(true)}});
  };
  // A numbered-copy stem and a conflicted-copy stem, each a decoration after the id d1.
  const std::string numbered = "d1 (2)";
  const std::string dropbox = "d1 (Lab's conflicted copy 2024-03-01)";
  // Each copy id is the "copy." token of its stem's UTF-8 text.
  const JsVal copy_id = JsVal::ascii(prefixed_token("copy.", from_utf8(numbered)));
  const JsVal dropbox_id = JsVal::ascii(prefixed_token("copy.", from_utf8(dropbox)));
  // Every case gives the same result with win32 false and true.
  for (bool win32 : {false, true}) {
    SCOPED_TRACE(win32);
    // A plain stem that equals the document id holds with the stem itself as the id.
    EXPECT_TRUE(holdable_at(JsVal::ascii("d1"), doc(R"("d1")"), JsVal::ascii("d1"), win32));
    EXPECT_TRUE(holdable_at(JsVal::ascii(numbered), doc(R"("d1")"), copy_id, win32));
    EXPECT_TRUE(holdable_at(JsVal::ascii(dropbox), doc(R"("d1")"), dropbox_id, win32));
    // The copy token must be the stem's; the stem must start with the document's id.
    EXPECT_FALSE(holdable_at(JsVal::ascii(numbered), doc(R"("d1")"), dropbox_id, win32));
    // The token matches the stem here, but the stem does not start with the document id d1.
    EXPECT_FALSE(holdable_at(JsVal::ascii("e1 (2)"), doc(R"("d1")"),
                             JsVal::ascii(prefixed_token("copy.", from_utf8("e1 (2)"))), win32));
    // Not a conflict decoration after the id.
    EXPECT_FALSE(holdable_at(JsVal::ascii("d1x"), doc(R"("d1")"),
                             JsVal::ascii(prefixed_token("copy.", from_utf8("d1x"))), win32));
    // Characters no file name may hold.
    const std::string colon = "d1 (Lab:1's conflicted copy)";
    EXPECT_FALSE(holdable_at(JsVal::ascii(colon), doc(R"("d1")"),
                             JsVal::ascii(prefixed_token("copy.", from_utf8(colon))), win32));
    // A held id that is not a safe token.
    EXPECT_FALSE(holdable_at(JsVal::ascii(numbered), doc(R"("d 1")"), copy_id, win32));
  }
  // An Array id is never holdable, even when the compared id is equal.
  EXPECT_FALSE(is_holdable(doc("[1]"), J("[1]")));
  // A null document id matches a null id but not an undefined one; the number 7 matches 7.
  EXPECT_TRUE(is_holdable(doc("null"), JsVal::null()));
  EXPECT_FALSE(is_holdable(doc("null"), JsVal()));
  EXPECT_TRUE(is_holdable(doc("7"), JsVal::number(7)));
  // "version_pending" must be exactly true: 1 is not enough.
  EXPECT_FALSE(is_holdable(J(R"({"id":"a","version_pending":1})"), JsVal::ascii("a")));
  // An empty "parent_version_id" still holds, while HeldDocument shows that "p" does not.
  EXPECT_TRUE(is_holdable(J(R"({"id":"a","version_pending":true,"parent_version_id":""})"),
                          JsVal::ascii("a")));
}

}  // namespace
}  // namespace morvid
