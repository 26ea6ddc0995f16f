// The discard machine played as the host plays it: the claim, both "still-mine" checks around
// moving the held file aside, the trash or removal and its put-back, and which answers count.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "machine_harness.hpp"
#include "review/approve.hpp"
#include "test_util.hpp"
#include "value/val_ops.hpp"

namespace morvid {
namespace {

using testing::Host;
using testing::J;
using testing::play;
using testing::Played;
using testing::show;

// The rows age claims against this time: a discard claim 1 ms old and an approve claim 600000 ms
// old both stop the discard, while a discard claim 600001 ms old is removed and taken again.
constexpr double kNow = 1700000000000;

// The machine input always carries id "w1" and the same now as kNow, and each row's extra keys
// such as hasTrash are laid onto it, so "{}" gives the plain input.
JsVal input(const char* extra = "{}") {
  return testing::with_keys(J(R"({"id":"w1","now":1700000000000})"), extra);
}

// A host on which the discard goes through; tests override single kinds.
Host discarding() {
  // Every kind on the full discard path gets the answer that keeps it going, so a test changes
  // only the kinds it is about; a later on() for a kind is what the rows rely on to replace these.
  Host h;
  for (const char* ok : {"claim-create", "claim-remove", "rename-aside", "trash", "remove",
                         "record-done", "clear-markers", "local-tidy", "leave-processes",
                         "release", "put-back"})
    h.on(ok, JsVal::ascii("ok"));
  // "found" for both finds and true for both checks keep the machine on the discard path;
  // read-done answers null and read-claim holds an approve claim, and both are asked only on the
  // give-up branches.
  h.on("find", JsVal::ascii("found"))
      .on("held-find", JsVal::ascii("found"))
      .on("still-mine", JsVal::boolean(true))
      .on("is-held", JsVal::boolean(true))
      .on("read-claim", J(R"({"op":"approve","at":1700000000000})"))
      .on("read-done", JsVal::null());
  return h;
}

// Turns a played end into the form a replay reports; ReplayEnds shows that failed and threw ends
// lose their "step" while a discarded end stays whole.
JsVal replay_end(JsVal end) {
  return approval_replay_end(std::move(end));
}

// Plays the "discard" machine against the host and collects each request kind, the trace and the
// end.
Played discard_with(Host& host, const JsVal& in = input()) {
  return play("discard", in, host, replay_end);
}

const char* const kDiscarded = R"({"end":"discarded"})";
const char* const kAlready = R"({"end":"already"})";

// Builds the expected end text for a failure at one step; for example, failed("trash") gives
// {"end":"failed","step":"trash"}.
std::string failed(const char* step) {
  return std::string(R"({"end":"failed","step":")") + step + "\"}";
}

// A claim record as claim-read returns it: the op that holds the claim and the time it was made.
JsVal claim(const char* op, double at) {
  return obj({{"op", JsVal::ascii(op)}, {"at", JsVal::number(at)}});
}

// Each row changes one or two answers and then checks the exact order of request kinds along with
// the end, so a step added, dropped or moved fails the row.
TEST(Discard, Conversations) {
  struct Row {
    const char* name;
    const char* in;
    std::function<void(Host&)> setup;
    const char* kinds;
    std::string end;
  };
  const auto none = [](Host&) {};
  // The three discard rows show that only hasTrash true asks for trash; the number 1 takes the
  // remove path like no key at all.
  const std::vector<Row> rows = {
      {"removed", "{}", none,
       "find claim-create still-mine held-find is-held rename-aside still-mine remove "
       "record-done clear-markers local-tidy leave-processes release",
       kDiscarded},
      {"trashed", R"({"hasTrash":true})", none,
       "find claim-create still-mine held-find is-held rename-aside still-mine trash "
       "record-done clear-markers local-tidy leave-processes release",
       kDiscarded},
      {"hasTrash 1 is not a trash", R"({"hasTrash":1})", none,
       "find claim-create still-mine held-find is-held rename-aside still-mine remove "
       "record-done clear-markers local-tidy leave-processes release",
       kDiscarded},
      {"not found", "{}", [](Host& h) { h.on("find", JsVal::ascii("missing")); },
       "find read-done", kAlready},
      {"live approval claim", "{}",
       [](Host& h) {
         // EEXIST on claim-create makes the machine read the existing claim; a live approval claim
         // ends "already" with nothing removed and no release.
         h.on("claim-create", JsVal::ascii("EEXIST")).on("claim-read", claim("approve", kNow - 600000));
       },
       "find claim-create claim-read", kAlready},
      {"live discard claim", "{}",
       [](Host& h) {
         // A discard claim made 1 ms ago counts as live, so a second discard backs off at once.
         h.on("claim-create", JsVal::ascii("EEXIST")).on("claim-read", claim("discard", kNow - 1));
       },
       "find claim-create claim-read", kAlready},
      {"stale discard claim", "{}",
       [](Host& h) {
         // A list of answers serves successive requests of the kind: EEXIST first, then "ok" when
         // the claim is made again after the stale one is removed.
         h.on("claim-create", {JsVal::ascii("EEXIST"), JsVal::ascii("ok")})
             .on("claim-read", claim("discard", kNow - 600001));
       },
       "find claim-create claim-read claim-remove claim-create still-mine held-find is-held "
       "rename-aside still-mine remove record-done clear-markers local-tidy leave-processes "
       "release",
       kDiscarded},
      {"claim not taken", "{}", [](Host& h) { h.on("claim-create", JsVal::ascii("EACCES")); },
       "find claim-create", kAlready},
      {"claim lost before", "{}", [](Host& h) { h.on("still-mine", JsVal::boolean(false)); },
       "find claim-create still-mine read-claim release", kAlready},
      {"not held", "{}", [](Host& h) { h.on("held-find", JsVal::ascii("gone")); },
       "find claim-create still-mine held-find release", failed("not-held")},
      {"not yours", "{}", [](Host& h) { h.on("is-held", JsVal::boolean(false)); },
       "find claim-create still-mine held-find is-held release", failed("not-yours")},
      {"not moved aside", "{}", [](Host& h) { h.on("rename-aside", JsVal::ascii("error")); },
       "find claim-create still-mine held-find is-held rename-aside release",
       failed("rename-aside")},
      {"claim lost while aside", "{}",
       [](Host& h) { h.on("still-mine", {JsVal::boolean(true), JsVal::boolean(false)}); },
       "find claim-create still-mine held-find is-held rename-aside still-mine put-back "
       "read-claim release",
       kAlready},
      {"removal fails", "{}", [](Host& h) { h.on("remove", JsVal::ascii("error")); },
       "find claim-create still-mine held-find is-held rename-aside still-mine remove put-back "
       "release",
       failed("trash")},
      {"trash fails, no removal instead", R"({"hasTrash":true})",
       [](Host& h) { h.on("trash", JsVal::ascii("error")); },
       "find claim-create still-mine held-find is-held rename-aside still-mine trash put-back "
       "release",
       failed("trash")},
      {"markers not cleared", "{}", [](Host& h) { h.on("clear-markers", JsVal::ascii("error")); },
       "find claim-create still-mine held-find is-held rename-aside still-mine remove "
       "record-done clear-markers release",
       R"({"end":"threw","step":"clear-markers"})"},
      {"ignored answers", "{}",
       [](Host& h) {
         // These four answers are never checked, so the end stays "discarded" even when each of
         // them says "error".
         for (const char* k : {"record-done", "local-tidy", "leave-processes", "release"})
           h.on(k, JsVal::ascii("error"));
       },
       "find claim-create still-mine held-find is-held rename-aside still-mine remove "
       "record-done clear-markers local-tidy leave-processes release",
       kDiscarded},
  };
  // Each row gets a fresh host, so no override leaks into the next row.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Host host = discarding();
    row.setup(host);
    Played p = discard_with(host, input(row.in));
    // An empty error means the conversation matched the host's answers all the way through without
    // diverging.
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(p.kinds(), row.kinds);
    EXPECT_EQ(show(p.end), row.end);
  }
}

// Only the exact answer takes its branch; each look-alike takes the other one.
TEST(Discard, ExactAnswers) {
  // Look-alikes of each exact answer: wrong case, a leading space, the number 1, the string
  // "true", empty Array and Object, null and an undefined value labelled "missing".
  const std::vector<std::pair<const char*, JsVal>> look_alikes = {
      {"OK", JsVal::ascii("OK")}, {"' ok'", JsVal::ascii(" ok")}, {"1", JsVal::number(1)},
      {"'true'", JsVal::ascii("true")}, {"[]", J("[]")}, {"{}", J("{}")},
      {"null", JsVal::null()}, {"missing", JsVal()}};
  struct Ask {
    const char* kind;
    JsVal exact;
    // For still-mine, 0 is the check before moving aside and 1 the check after it.
    int nth;          // which request of the kind gets the answer under test
    const char* end;  // the end with a look-alike
  };
  // These strings must outlive asks, which holds pointers from c_str() into them.
  const std::string not_held = failed("not-held"), not_yours = failed("not-yours"),
                    aside = failed("rename-aside"), trash = failed("trash");
  // A look-alike at find, claim-create or either still-mine backs off with "already"; at the other
  // kinds it fails at its step or throws at clear-markers.
  const std::vector<Ask> asks = {
      {"find", JsVal::ascii("found"), 0, kAlready},
      {"claim-create", JsVal::ascii("ok"), 0, kAlready},
      {"still-mine", JsVal::boolean(true), 0, kAlready},
      {"held-find", JsVal::ascii("found"), 0, not_held.c_str()},
      {"is-held", JsVal::boolean(true), 0, not_yours.c_str()},
      {"rename-aside", JsVal::ascii("ok"), 0, aside.c_str()},
      {"still-mine", JsVal::boolean(true), 1, kAlready},
      {"remove", JsVal::ascii("ok"), 0, trash.c_str()},
      {"clear-markers", JsVal::ascii("ok"), 0, R"({"end":"threw","step":"clear-markers"})"},
  };
  for (const Ask& ask : asks) {
    std::vector<std::pair<const char*, JsVal>> answers = {{"exact", ask.exact}};
    answers.insert(answers.end(), look_alikes.begin(), look_alikes.end());
    for (const auto& [label, answer] : answers) {
      SCOPED_TRACE(std::string(ask.kind) + " " + std::to_string(ask.nth) + " answered " + label);
      Host host = discarding();
      // The sequence is nth exact answers, then the answer under test, then the exact one again;
      // for still-mine with nth 1 that is [true, look-alike, true], so only the chosen request
      // differs.
      std::vector<JsVal> seq(static_cast<std::size_t>(ask.nth), ask.exact);
      seq.push_back(answer);
      seq.push_back(ask.exact);
      host.on(ask.kind, seq);
      Played p = discard_with(host);
      // The exact answer must lead to "discarded", which shows the sequence alone, not the
      // override, decides the branch.
      EXPECT_EQ(show(p.end), std::string(label) == "exact" ? kDiscarded : ask.end);
    }
  }
  // A claim-create answered "EEXIST" exactly reads the claim; a look-alike gives up at once.
  for (JsVal eexist : {JsVal::ascii("eexist"), JsVal::ascii("EEXIST "), JsVal::number(17)}) {
    Host host = discarding();
    host.on("claim-create", eexist);
    EXPECT_EQ(discard_with(host).kinds(), "find claim-create") << show(eexist);
  }
}

// Answers the machine ignores change nothing, whatever their type.
TEST(Discard, IgnoredAnswers) {
  // Each value, whatever its type, goes through three hosts: the full discard, the put-back path,
  // and a find that does not answer "found".
  for (const JsVal& any : {JsVal::ascii("error"), JsVal::number(1), JsVal::boolean(false), J("[]"),
                           J("{}"), JsVal::null(), JsVal()}) {
    SCOPED_TRACE(show(any));
    Host host = discarding();
    for (const char* k : {"record-done", "local-tidy", "leave-processes", "release"}) host.on(k, any);
    EXPECT_EQ(show(discard_with(host).end), kDiscarded);
    Host back = discarding();
    // The second still-mine says false, so the held file is put back; the answers to put-back,
    // read-claim and release must change neither the end nor the order of kinds.
    back.on("still-mine", {JsVal::boolean(true), JsVal::boolean(false)})
        .on("put-back", any)
        .on("read-claim", any)
        .on("release", any);
    Played p = discard_with(back);
    EXPECT_EQ(show(p.end), kAlready);
    EXPECT_EQ(p.kinds(),
              "find claim-create still-mine held-find is-held rename-aside still-mine put-back "
              "read-claim release");
    Host gone = discarding();
    // Any find answer other than "found" leads to read-done, whose answer is ignored as well.
    gone.on("find", JsVal::ascii("gone")).on("read-done", any);
    EXPECT_EQ(show(discard_with(gone).end), kAlready);
  }
}

// The recorded trace from a live play is replayed, and the replay text must end with the steps
// Array closing and then the replayed end.
TEST(Discard, ReplayEnds) {
  struct Row {
    std::function<void(Host&)> setup;
    const char* replayed;
  };
  const std::vector<Row> rows = {
      {[](Host& h) { h.on("is-held", JsVal::boolean(false)); }, R"({"end":"failed"})"},
      {[](Host& h) { h.on("clear-markers", JsVal::ascii("no")); }, R"({"end":"threw"})"},
      {[](Host&) {}, kDiscarded},
  };
  for (const Row& row : rows) {
    Host host = discarding();
    row.setup(host);
    Played p = discard_with(host);
    const std::string text = testing::replay_text("discard", input(), JsVal::array(p.trace));
    const std::string tail = std::string(R"(],"end":)") + row.replayed + "}";
    // Stops the row before substr, which throws when its start is past the end of a shorter text.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  }
}

TEST(Discard, BadInput) {
  // Input that is not an Object, or whose id is not a String, or whose now is not a Number, is
  // rejected by both next and replay.
  for (const char* in : {"5", "null", "[]", R"({"now":1})", R"({"id":5,"now":1})",
                         R"({"id":"a","now":"1"})", R"({"id":"a"})", R"({"id":null,"now":1})"}) {
    EXPECT_EQ(testing::next_text("discard", J(in), J("[]")), "error:bad-input") << in;
    EXPECT_EQ(testing::replay_text("discard", J(in), J("[]")), "error:bad-input") << in;
  }
  // A trace that is not an Array, including a JSON String, is a bad trace rather than a
  // divergence.
  for (const char* trace : {"5", "{}", "null", R"("{}")"})
    EXPECT_EQ(testing::next_text("discard", input(), J(trace)), "error:bad-trace") << trace;
  // Entries that are not Objects never match a request.
  for (const char* trace : {"[5]", "[null]", R"(["find"])", "[[]]",
                            R"([{"k":"find","o":"found"},7])"}) {
    // The last trace matches find and then meets 7 at the second entry, so it diverges there.
    EXPECT_EQ(testing::next_text("discard", input(), J(trace)), R"({"error":"diverged"})") << trace;
    // Replay does not report an error for these; it ends its text with a "diverged" end, found
    // here by substring.
    EXPECT_EQ(testing::replay_text("discard", input(), J(trace)).find(R"("end":{"end":"diverged"})") !=
                  std::string::npos,
              true)
        << trace;
  }
}

}  // namespace
}  // namespace morvid
