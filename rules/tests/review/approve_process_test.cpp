// The process approval machine played as the host plays it: landing each member then saving
// the process record, waiting without landing, the member and save failures, which answers
// count, and a group of ten thousand members.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "machine_harness.hpp"
#include "review/approve_process.hpp"
#include "test_util.hpp"
#include "value/val_ops.hpp"

namespace morvid {
namespace {

using testing::Host;
using testing::J;
using testing::play;
using testing::Played;
using testing::show;

// Equals the "now" in every input below, so a claim dated kNow has an age of zero.
constexpr double kNow = 1700000000000;

// Builds the base input of process p1 at kNow with landing on, then lays the keys of extra over
// it, so passing {"land":false} turns landing off and {"finalize":true} adds a key.
JsVal input(const char* extra = "{}") {
  return testing::with_keys(J(R"({"id":"p1","now":1700000000000,"land":true})"), extra);
}

// A host on which the group lands with members m1 and m2; tests override single kinds.
Host landing() {
  // Every kind in the list below answers the exact "ok", which is the one answer each of them
  // treats as success.
  Host h;
  for (const char* ok : {"claim-create", "claim-remove", "process-folder", "save-process",
                         "remove-held-process", "record-done", "clear-markers", "release",
                         "write-waiting"})
    h.on(ok, JsVal::ascii("ok"));
  // "process-find" answers an Object, which counts as found and not read-only; members m1 and m2
  // each approve with {"ok":true}; "read-done" answers null.
  h.on("process-find", J(R"({"id":"p1"})"))
      .on("process-members", J(R"(["m1","m2"])"))
      .on("member-approve", J(R"({"ok":true})"))
      .on("read-done", JsVal::null());
  return h;
}

// Handed to play with each run; per ReplayEnds it keeps "end" and "admitted" of a failure and
// drops its "step", while a saved end keeps "unfinished".
JsVal replay_end(JsVal end) {
  return process_replay_end(std::move(end));
}

// Plays the "approveProcess" machine against host from input in, through the replay end above.
Played approve_with(Host& host, const JsVal& in = input()) {
  return play("approveProcess", in, host, replay_end);
}

// The end text exactly as show prints it, with no spaces: saved(2, 0) gives
// {"end":"saved","admitted":2,"unfinished":0}.
std::string saved(int admitted, int unfinished) {
  return R"({"end":"saved","admitted":)" + std::to_string(admitted) +
         R"(,"unfinished":)" + std::to_string(unfinished) + "}";
}
// failed(1, "member") gives {"end":"failed","admitted":1,"step":"member"}; "admitted" counts the
// members approved before the failure.
std::string failed(int admitted, const char* step) {
  return R"({"end":"failed","admitted":)" + std::to_string(admitted) + R"(,"step":")" + step +
         "\"}";
}
const char* const kAlready = R"({"end":"already"})";
const char* const kWaiting = R"({"end":"waiting"})";
// The kinds asked after the last member when landing, in this order; a failing "save-process" cuts
// the run after itself and goes straight to "release".
const char* const kLandTail =
    "process-folder save-process remove-held-process record-done clear-markers release";

TEST(ApproveProcess, Conversations) {
  // One conversation: the input keys laid over the base, the overrides on the landing host, the
  // kinds the machine must ask in order, and its end.
  struct Row {
    const char* name;
    const char* in;
    std::function<void(Host&)> setup;
    std::string kinds;
    std::string end;
  };
  // Leaves the landing host unchanged.
  const auto none = [](Host&) {};
  // Every run that takes its claim asks these three first; the trailing space lets the next kinds
  // be appended directly.
  const std::string start = "process-find claim-create process-members ";
  const std::vector<Row> rows = {
      {"lands", "{}", none, start + "member-approve member-approve " + kLandTail, saved(2, 0)},
      {"found as an Array", "{}", [](Host& h) { h.on("process-find", J("[]")); },
       start + "member-approve member-approve " + kLandTail, saved(2, 0)},
      {"not found", "{}", [](Host& h) { h.on("process-find", JsVal::ascii("found")); },
       "process-find read-done", kAlready},
      {"read-only", "{}", [](Host& h) { h.on("process-find", J(R"({"readOnly":true})")); },
       "process-find", failed(0, "read-only")},
      {"readOnly 1 is not read-only", "{}",
       [](Host& h) { h.on("process-find", J(R"({"readOnly":1})")); },
       start + "member-approve member-approve " + kLandTail, saved(2, 0)},
      {"live claim", "{}",
       [](Host& h) {
         // An approval claim dated now is live, so it blocks: no "claim-remove", the end is
         // already, and no "release" is asked because nothing was claimed.
         h.on("claim-create", JsVal::ascii("EEXIST"))
             .on("claim-read", obj({{"op", JsVal::ascii("approve")}, {"at", JsVal::number(kNow)}}));
       },
       "process-find claim-create claim-read", kAlready},
      {"a discard claim of any age gives way", "{}",
       [](Host& h) {
         // The first "claim-create" meets EEXIST and the second succeeds; a discard claim is
         // removed even at age zero, and the claim is then taken again.
         h.on("claim-create", {JsVal::ascii("EEXIST"), JsVal::ascii("ok")})
             .on("claim-read", obj({{"op", JsVal::ascii("discard")}, {"at", JsVal::number(kNow)}}));
       },
       "process-find claim-create claim-read claim-remove claim-create process-members "
       "member-approve member-approve " + std::string(kLandTail),
       saved(2, 0)},
      {"second member fails", "{}",
       [](Host& h) { h.on("member-approve", {J(R"({"ok":true})"), J(R"({"ok":false})")}); },
       start + "member-approve member-approve release", failed(1, "member")},
      {"first member fails", "{}", [](Host& h) { h.on("member-approve", JsVal::ascii("error")); },
       start + "member-approve release", failed(0, "member")},
      {"unfinished members", "{}",
       [](Host& h) {
         // Three members, of which "unfinished" counts only where it is exactly true: the answers
         // true, 1 and true make 3 admitted and 2 unfinished.
         h.on("process-members", J(R"(["m1","m2","m3"])"))
             .on("member-approve", {J(R"({"ok":true,"unfinished":true})"),
                                    J(R"({"ok":true,"unfinished":1})"),
                                    J(R"({"unfinished":true,"ok":true})")});
       },
       start + "member-approve member-approve member-approve " + kLandTail, saved(3, 2)},
      {"no members", "{}", [](Host& h) { h.on("process-members", J("[]")); },
       start + kLandTail, saved(0, 0)},
      {"save fails", "{}", [](Host& h) { h.on("save-process", JsVal::ascii("error")); },
       start + "member-approve member-approve process-folder save-process release",
       failed(2, "save")},
      {"ignored answers", "{}",
       [](Host& h) {
         // Errors from the four closing kinds are not checked: the run still asks each of them and
         // still ends saved(2, 0).
         for (const char* k : {"remove-held-process", "record-done", "clear-markers", "release"})
           h.on(k, JsVal::ascii("error"));
       },
       start + "member-approve member-approve " + kLandTail, saved(2, 0)},
      {"waiting", R"({"land":false,"finalize":true})", none,
       start + "write-waiting member-approve member-approve release", kWaiting},
      {"land 1 is waiting", R"({"land":1})", none,
       start + "write-waiting member-approve member-approve release", kWaiting},
      {"waiting marker not written", R"({"land":false})",
       [](Host& h) { h.on("write-waiting", JsVal::ascii("error")); },
       start + "write-waiting release", failed(0, "write-waiting")},
      {"waiting member fails", R"({"land":false})",
       [](Host& h) { h.on("member-approve", {J(R"({"ok":true})"), J(R"({"ok":"true"})")}); },
       start + "write-waiting member-approve member-approve release", failed(1, "member")},
  };
  // Each row gets a fresh landing host so that no override leaks into the next row.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Host host = landing();
    row.setup(host);
    Played p = approve_with(host, input(row.in));
    // No row diverges, so the played run reports no error.
    EXPECT_EQ(p.error, "");
    // kinds() is the space-joined list of the kinds asked, in order.
    EXPECT_EQ(p.kinds(), row.kinds);
    EXPECT_EQ(show(p.end), row.end);
  }
}

// The member arguments: each member goes on as "id" exactly as listed, with "finalize" taken from
// the input.
TEST(ApproveProcess, MemberRequests) {
  // The member as listed, whatever it is, with the input's "finalize" when landing.
  Host host = landing();
  // Four members of four JSON types; none of them is rejected, as the saved(4, 0) end below shows.
  host.on("process-members", J(R"(["m1",5,{"x":1},null])"));
  Played p = approve_with(host, input(R"({"finalize":true})"));
  // args_of with an index picks that request of the kind, counting from zero.
  EXPECT_EQ(show(p.args_of("member-approve", 0)), R"({"id":"m1","finalize":true})");
  EXPECT_EQ(show(p.args_of("member-approve", 1)), R"({"id":5,"finalize":true})");
  EXPECT_EQ(show(p.args_of("member-approve", 2)), R"({"id":{"x":1},"finalize":true})");
  EXPECT_EQ(show(p.args_of("member-approve", 3)), R"({"id":null,"finalize":true})");
  EXPECT_EQ(show(p.end), saved(4, 0));
  // "finalize" counts only when exactly true; waiting members are never finalised.
  for (const char* in : {R"({"finalize":1})", R"({"land":false,"finalize":true})"}) {
    // Two inputs that both give "finalize":false: 1 is not exactly true, and landing off forces
    // false even when "finalize" is true.
    Host h = landing();
    Played q = approve_with(h, input(in));
    EXPECT_EQ(show(q.args_of("member-approve", 1)), R"({"id":"m2","finalize":false})") << in;
  }
}

// "process-folder" chooses where the record is saved: exactly "ok" gives "folder", exactly "gone"
// or "invalid" gives "root", and any other answer, including case, space and type variants, gives
// "open-folder".
TEST(ApproveProcess, Destination) {
  struct Row {
    JsVal folder;
    const char* dest;
  };
  const std::vector<Row> rows = {
      {JsVal::ascii("ok"), "folder"},       {JsVal::ascii("gone"), "root"},
      {JsVal::ascii("invalid"), "root"},    {JsVal::ascii("error"), "open-folder"},
      {JsVal::ascii("OK"), "open-folder"},  {JsVal::ascii(" ok"), "open-folder"},
      {JsVal::ascii("Gone"), "open-folder"}, {JsVal::number(1), "open-folder"},
      {JsVal::ascii("true"), "open-folder"}, {J("[]"), "open-folder"},
      {J("{}"), "open-folder"},             {JsVal::null(), "open-folder"},
      {JsVal(), "open-folder"},
  };
  // Each destination is saved and the run still ends saved(2, 0), so the choice only changes the
  // "save-process" argument.
  for (const Row& row : rows) {
    Host host = landing();
    host.on("process-folder", row.folder);
    Played p = approve_with(host);
    // The "save-process" argument is the destination as a JSON string.
    EXPECT_EQ(show(p.args_of("save-process")), std::string("\"") + row.dest + "\"") << show(row.folder);
    EXPECT_EQ(show(p.end), saved(2, 0));
  }
}

// Only the exact answer takes its branch; each look-alike takes the other one.
TEST(ApproveProcess, ExactAnswers) {
  // Values close to an exact answer but not equal to it; JsVal() is the undefined value, shown as
  // missing.
  const std::vector<std::pair<const char*, JsVal>> look_alikes = {
      {"OK", JsVal::ascii("OK")}, {"' ok'", JsVal::ascii(" ok")}, {"1", JsVal::number(1)},
      {"'true'", JsVal::ascii("true")}, {"null", JsVal::null()}, {"missing", JsVal()}};
  // One checked answer: where to put the value, the exact value, the input keys, and the end for
  // the exact value and for every other value.
  struct Ask {
    const char* name;
    std::function<void(Host&, const JsVal&)> answer;  // puts the value under test in place
    JsVal exact;
    const char* in;
    std::string exact_end, other_end;
  };
  // For "claim-create" any answer but "ok" is not claimed and ends already; for "member ok" a
  // failure of the first member leaves 0 admitted.
  const std::vector<Ask> asks = {
      {"save-process", [](Host& h, const JsVal& v) { h.on("save-process", v); },
       JsVal::ascii("ok"), "{}", saved(2, 0), failed(2, "save")},
      {"write-waiting", [](Host& h, const JsVal& v) { h.on("write-waiting", v); },
       JsVal::ascii("ok"), R"({"land":false})", kWaiting, failed(0, "write-waiting")},
      {"claim-create", [](Host& h, const JsVal& v) { h.on("claim-create", v); },
       JsVal::ascii("ok"), "{}", saved(2, 0), kAlready},
      {"member ok", [](Host& h, const JsVal& v) { h.on("member-approve", obj({{"ok", v}})); },
       JsVal::boolean(true), "{}", saved(2, 0), failed(0, "member")},
      {"member unfinished",
       [](Host& h, const JsVal& v) {
         // "ok" stays exactly true, so only the "unfinished" count moves: exact true gives 2
         // unfinished, every look-alike gives 0.
         h.on("member-approve", obj({{"ok", JsVal::boolean(true)}, {"unfinished", v}}));
       },
       JsVal::boolean(true), "{}", saved(2, 2), saved(2, 0)},
      {"readOnly", [](Host& h, const JsVal& v) { h.on("process-find", obj({{"readOnly", v}})); },
       JsVal::boolean(true), "{}", failed(0, "read-only"), saved(2, 0)},
  };
  // Each ask is tried with the exact value first, then the look-alikes, then an empty Array and an
  // empty Object.
  for (const Ask& ask : asks) {
    std::vector<std::pair<const char*, JsVal>> answers = {{"exact", ask.exact}};
    answers.insert(answers.end(), look_alikes.begin(), look_alikes.end());
    answers.emplace_back("[]", J("[]"));
    answers.emplace_back("{}", J("{}"));
    for (const auto& [label, value] : answers) {
      SCOPED_TRACE(std::string(ask.name) + " answered " + label);
      Host host = landing();
      ask.answer(host, value);
      Played p = approve_with(host, input(ask.in));
      // Only the entry labelled "exact" expects the exact end; every other value must take the
      // other branch.
      EXPECT_EQ(show(p.end), std::string(label) == "exact" ? ask.exact_end : ask.other_end);
    }
  }
  // "process-find": an Array or an Object is found; anything else is already done.
  for (const char* found : {"[]", "[1]", "{}", R"({"readOnly":false})"}) {
    // Arrays and Objects of any content count as found, and a false "readOnly" does not stop the
    // landing.
    Host host = landing();
    host.on("process-find", J(found));
    EXPECT_EQ(show(approve_with(host).end), saved(2, 0)) << found;
  }
  // Unlike the item machine, the String "found" is not found here: every non-Array, non-Object
  // answer goes to "read-done" and ends already.
  for (JsVal gone : {JsVal::ascii("found"), JsVal::ascii("OK"), JsVal::number(1),
                     JsVal::boolean(true), JsVal::null(), JsVal()}) {
    Host host = landing();
    host.on("process-find", gone);
    Played p = approve_with(host);
    EXPECT_EQ(p.kinds(), "process-find read-done") << show(gone);
    EXPECT_EQ(show(p.end), kAlready);
  }
  // A member list that is not an Array stops after the claim, with no "release".
  for (JsVal members : {JsVal::ascii("m1"), J("{}"), J(R"({"0":"m1","length":1})"),
                        JsVal::null(), JsVal(), JsVal::number(2)}) {
    // Each value is a non-Array member list, including an Object shaped like an Array with
    // "length".
    Host host = landing();
    host.on("process-members", members);
    Played p = approve_with(host);
    // The run diverges instead of ending, which is why no "release" follows the claim.
    EXPECT_EQ(p.error, "diverged") << show(members);
    EXPECT_EQ(p.kinds(), "process-find claim-create process-members");
  }
}

// Answers the machine ignores change nothing, whatever their type.
TEST(ApproveProcess, IgnoredAnswers) {
  // One value of each JSON type plus undefined, tried in turn as every ignored answer.
  for (const JsVal& any : {JsVal::ascii("error"), JsVal::number(1), JsVal::boolean(false), J("[]"),
                           J("{}"), JsVal::null(), JsVal()}) {
    SCOPED_TRACE(show(any));
    // The landing path: the four closing kinds all answer the value, and the end is still saved.
    Host host = landing();
    for (const char* k : {"remove-held-process", "record-done", "clear-markers", "release"})
      host.on(k, any);
    EXPECT_EQ(show(approve_with(host).end), saved(2, 0));
    // The waiting path: only "release" is asked after the members, and its answer is ignored.
    Host waits = landing();
    waits.on("release", any);
    EXPECT_EQ(show(approve_with(waits, input(R"({"land":false})")).end), kWaiting);
    // The not-found path: "gone" is not an Array or Object, and the "read-done" answer leaves the
    // end already.
    Host gone = landing();
    gone.on("process-find", JsVal::ascii("gone")).on("read-done", any);
    EXPECT_EQ(show(approve_with(gone).end), kAlready);
  }
}

TEST(ApproveProcess, ReplayEnds) {
  // A host override, the input keys, and the end the replay must print for that run.
  struct Row {
    std::function<void(Host&)> setup;
    const char* in;
    const char* replayed;
  };
  const std::vector<Row> rows = {
      {[](Host& h) { h.on("member-approve", {J(R"({"ok":true})"), J("{}")}); }, "{}",
       R"({"end":"failed","admitted":1})"},
      {[](Host& h) { h.on("process-find", J(R"({"readOnly":true})")); }, "{}",
       R"({"end":"failed","admitted":0})"},
      {[](Host& h) { h.on("write-waiting", JsVal::ascii("error")); }, R"({"land":false})",
       R"({"end":"failed","admitted":0})"},
      {[](Host&) {}, "{}", R"({"end":"saved","admitted":2,"unfinished":0})"},
  };
  // Each row plays the run, then replays its recorded trace in one call and checks only the end of
  // the replay text.
  for (const Row& row : rows) {
    Host host = landing();
    row.setup(host);
    Played p = approve_with(host, input(row.in));
    // The replay takes the machine name, the same input and the trace the played run recorded.
    const std::string text =
        testing::replay_text("approveProcess", input(row.in), JsVal::array(p.trace));
    // The replay text closes its trace Array with "]" and then carries the end as the last key of
    // the outer Object.
    const std::string tail = std::string(R"(],"end":)") + row.replayed + "}";
    // Without this check a short text would make the start position below wrap around and substr
    // throw.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  }
}

// Ten thousand members, written out as the host stores the trace and replayed in one call
// (playing it request by request would replay it ten thousand times).
TEST(ApproveProcess, TenThousandMembers) {
  // Builds one trace entry: kind "k", arguments "a" only when given, and answer "o"; requests
  // without arguments pass {} as undefined and store no "a".
  auto entry = [](const char* k, JsVal a, JsVal o) {
    JsVal e = obj({{"k", JsVal::ascii(k)}});
    if (!a.is_undefined()) set_key(e, "a", std::move(a));
    set_key(e, "o", std::move(o));
    return e;
  };
  // Enough members that a request-by-request play would replay the trace ten thousand times.
  constexpr int kMembers = 10000;
  Array members;
  // Members m0 to m9999, in order.
  for (int i = 0; i < kMembers; ++i) members.push_back(JsVal::ascii("m" + std::to_string(i)));
  const JsVal ok = JsVal::ascii("ok");
  // The head of the trace: found as an empty Object, claim taken, then the whole member list.
  Array trace = {entry("process-find", {}, J("{}")), entry("claim-create", {}, ok),
                 entry("process-members", {}, JsVal::array(members))};
  // One "member-approve" per member in list order, with "finalize" false because the input has
  // none.
  for (int i = 0; i < kMembers; ++i) {
    const JsVal args = obj({{"id", members[static_cast<std::size_t>(i)]},
                            {"finalize", JsVal::boolean(false)}});
    // Odd i is unfinished: 5000 of the indices 0 to 9999 are odd, so the end below counts 5000
    // unfinished.
    const char* answer = i % 2 ? R"({"ok":true,"unfinished":true})" : R"({"ok":true})";
    trace.push_back(entry("member-approve", args, J(answer)));
  }
  // With every member answered, the machine's next request is "process-folder".
  EXPECT_EQ(testing::next_text("approveProcess", input(), JsVal::array(trace)),
            R"({"next":{"k":"process-folder"}})");
  // "process-folder" answered "ok", so the save goes to "folder".
  trace.push_back(entry("process-folder", {}, ok));
  trace.push_back(entry("save-process", JsVal::ascii("folder"), ok));
  for (const char* k : {"remove-held-process", "record-done", "clear-markers", "release"})
    trace.push_back(entry(k, {}, ok));
  // After all the closing kinds the machine is done: 10000 admitted, 5000 unfinished.
  EXPECT_EQ(testing::next_text("approveProcess", input(), JsVal::array(trace)),
            R"({"done":)" + saved(kMembers, kMembers / 2) + "}");
  // The last member not approved.
  Array cut(trace.begin(), trace.begin() + 3 + kMembers - 1);
  // The head three entries and members m0 to m9998 are kept; the last member answers the String
  // "ok" rather than {"ok":true}, so it fails with 9999 admitted.
  cut.push_back(entry("member-approve",
                      obj({{"id", members.back()}, {"finalize", JsVal::boolean(false)}}),
                      JsVal::ascii("ok")));
  // A member failure is followed only by "release".
  cut.push_back(entry("release", {}, ok));
  EXPECT_EQ(testing::next_text("approveProcess", input(), JsVal::array(cut)),
            R"({"done":)" + failed(kMembers - 1, "member") + "}");
}

TEST(ApproveProcess, BadInput) {
  // Inputs that are not Objects, lack "id" or "now", carry a non-String id, or a null "now"; each
  // is refused by both next and replay.
  for (const char* in : {"5", "null", "[]", R"({"now":1})", R"({"id":["p1"],"now":1})",
                         R"({"id":"p1","now":null})", R"({"id":"p1"})"}) {
    EXPECT_EQ(testing::next_text("approveProcess", J(in), J("[]")), "error:bad-input") << in;
    EXPECT_EQ(testing::replay_text("approveProcess", J(in), J("[]")), "error:bad-input") << in;
  }
  // A trace that is not an Array is refused as a bad trace.
  for (const char* trace : {"5", "{}", "true"})
    EXPECT_EQ(testing::next_text("approveProcess", input(), J(trace)), "error:bad-trace") << trace;
  // Array traces whose entries are not usable (a number, a bare kind String, or a null after a
  // good entry) do not error out but diverge.
  for (const char* trace : {"[5]", R"(["process-find"])", R"([{"k":"process-find","o":{}},null])"}) {
    EXPECT_EQ(testing::next_text("approveProcess", input(), J(trace)), R"({"error":"diverged"})")
        << trace;
    // The replay text still completes, carrying the diverged end.
    EXPECT_NE(testing::replay_text("approveProcess", input(), J(trace)).find(R"("end":{"end":"diverged"})"),
              std::string::npos)
        << trace;
  }
}

}  // namespace
}  // namespace morvid
