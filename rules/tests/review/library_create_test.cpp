// Library creation: conversations played as the host plays them, including the race between two
// devices, and the id and time texts of the identity record.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "review/library_create.hpp"
#include "machine_harness.hpp"
#include "test_util.hpp"

namespace morvid {
namespace {

using testing::Host;
using testing::J;
using testing::play;
using testing::Played;
using testing::show;

// The default answer to the "random" request: exactly 32 hex digits, which is the length and
// alphabet the run accepts (AnswersOfTheWrongShapeDiverge); MintingSetsVersionAndVariant shows it
// mints to kOurs.
constexpr const char* kRandom = "0123456789abcdef0123456789abcdef";
// The id minted from kRandom. Digit 13 is forced to 4 ("cdef" becomes "4def") and digit 17 to the
// variant range ("0123" becomes "8123"), so it passes is_library_id.
constexpr const char* kOurs = "01234567-89ab-4def-8123-456789abcdef";
// The same id as kOurs in upper case. It is still a valid id, and
// FirstDeviceEstablishesTheIdentity uses it to show that the end reports the id as the second read
// gives it, while the written record carries the lower-case minted text.
constexpr const char* kOursUpper = "01234567-89AB-4DEF-8123-456789ABCDEF";
// A second valid version-4 id, used as the record another device placed first. Ends that report it
// are "lost" or "existing" rather than "created".
constexpr const char* kTheirs = "fedcba98-7654-4321-bfed-cba987654321";
// The request kinds of a full run in order when "link" succeeds. "rename" joins only when "link"
// answers "unsupported", and the run ends with a second "read".
constexpr const char* kAllSteps = "read mkdir-parent random now write-tmp link remove-tmp read";

// A read answer saying no identity record exists. On the first read it starts creation; on the
// second it ends as not-established.
JsVal absent() {
  return J(R"({"state":"absent"})");
}
// A read answer with only a state, used for "invalid", "refused" and "deferred", which carry no
// id.
JsVal state(const char* s) {
  return obj({{"state", JsVal::ascii(s)}});
}
// A read answer of an established record. The default createdAt is iso_time(1700000000000), the
// instant host_finding's "now" answers with, so ready(kOurs) matches what a winning run wrote.
JsVal ready(const char* id, const char* created_at = "2023-11-14T22:13:20.000Z") {
  return obj({{"state", JsVal::ascii("ready")},
              {"id", JsVal::ascii(id)},
              {"createdAt", JsVal::ascii(created_at)}});
}

// A host on which everything succeeds and the second read finds `second`.
Host host_finding(JsVal second) {
  // "read" gets two answers used in order: absent() makes the first read start creation, and
  // `second` is what the check after placement sees. Every other kind answers with a success text;
  // "rename" is only asked for when "link" answers "unsupported".
  Host h;
  h.on("read", {absent(), std::move(second)})
      .on("mkdir-parent", JsVal::ascii("ok"))
      .on("random", JsVal::ascii(kRandom))
      .on("now", JsVal::number(1700000000000))
      .on("write-tmp", JsVal::ascii("ok"))
      .on("link", JsVal::ascii("ok"))
      .on("rename", JsVal::ascii("ok"))
      .on("remove-tmp", JsVal::ascii("ok"));
  return h;
}

// created_at is pasted in raw, so callers pass quoted JSON text (kCreatedAt, "\"x\"") or "null";
// "ours" is appended only when given. Example: ended("lost", kTheirs, kCreatedAt, kOurs) gives
// {"end":"lost","id":"fedcba98-...","createdAt":"2023-...Z","ours":"01234567-..."}.
std::string ended(const char* end, const char* id, const char* created_at,
                  const char* ours = nullptr) {
  std::string out =
      std::string(R"({"end":")") + end + R"(","id":")" + id + R"(","createdAt":)" + created_at;
  if (ours) out += std::string(R"(,"ours":")") + ours + "\"";
  return out + "}";
}

// Same scheme as ended for runs that found no usable record; "ours" appears only when the run
// placed its own record before the second read.
std::string not_established(const char* state, const char* ours = nullptr) {
  std::string out = std::string(R"({"end":"not-established","state":")") + state + "\"";
  if (ours) out += std::string(R"(,"ours":")") + ours + "\"";
  return out + "}";
}

// kCreatedAt in its quoted JSON form, ready to be pasted raw into ended.
const char* const kCreatedAt = R"("2023-11-14T22:13:20.000Z")";

// The second read shows kOursUpper, and the end is "created" with that text as read. The single
// "write-tmp" argument is a JSON string holding the record text, with the lower-case minted id and
// the ISO text of the "now" answer.
TEST(CreateLibrary, FirstDeviceEstablishesTheIdentity) {
  Host host = host_finding(ready(kOursUpper));
  Played p = play("createLibrary", JsVal(), host);
  EXPECT_EQ(p.kinds(), kAllSteps);
  EXPECT_EQ(show(p.end), ended("created", kOursUpper, kCreatedAt));
  EXPECT_EQ(show(p.args_of("write-tmp")), R"("{\"id\":\"01234567-89ab-4def-8123-456789abcdef\",)"
                                          R"(\"createdAt\":\"2023-11-14T22:13:20.000Z\"}")");
  // Only "write-tmp" carries arguments.
  for (const JsVal& r : p.requests)
    EXPECT_EQ(get(r, "a").is_undefined(), !is_string_eq(get(r, "k"), "write-tmp")) << show(r);
}

// The input value, whether null, a ready-looking object or an array, changes nothing in the end
// reached.
TEST(CreateLibrary, TheInputIsNotRead) {
  for (JsVal input : {JsVal::null(), J(R"({"id":"x","state":"ready"})"), J("[1]")}) {
    Host host = host_finding(ready(kOurs));
    Played p = play("createLibrary", input, host);
    EXPECT_EQ(show(p.end), ended("created", kOurs, kCreatedAt)) << show(input);
  }
}

// Each case starts from host_finding with its own second read and then sets extra answers for the
// kinds it lists, so one changed answer shows how the path and end shift.
TEST(CreateLibrary, Conversations) {
  struct Case {
    const char* what;
    // Kinds whose answers replace host_finding's defaults for this case; empty means the
    // all-success host.
    std::vector<std::pair<const char*, std::vector<JsVal>>> answers;  // over host_finding
    JsVal second_read;
    std::string kinds;
    std::string end;
  };
  // The path when "write-tmp" fails: "link" is skipped but "remove-tmp" still runs before the
  // second read.
  const std::string no_link = "read mkdir-parent random now write-tmp remove-tmp read";
  // The path when "link" answers "unsupported": "rename" is tried after it.
  const std::string with_rename =
      "read mkdir-parent random now write-tmp link rename remove-tmp read";
  // The end comes from the second read, not from what "link" or "rename" said. A record with our
  // id ends "created", unless "link" answered "exists". A record with another id ends "lost" and
  // reports ours. Among non-ready reads, "ours" appears only when placement was not reported
  // failed. Odd success texts ({"ok":true}, true, "OK") count as failures. A failed "mkdir-parent"
  // skips minting, so the end is "existing" without ours. Even now = -8.64e15 is accepted.
  const Case cases[] = {
      {"race lost: another identity is in place",
       {},
       ready(kTheirs),
       kAllSteps,
       ended("lost", kTheirs, kCreatedAt, kOurs)},
      {"race won",
       {},
       ready(kOurs, "2023-11-14T22:13:20.000Z"),
       kAllSteps,
       ended("created", kOurs, kCreatedAt)},
      {"link found a record, ours shows anyway",
       {{"link", {JsVal::ascii("exists")}}},
       ready(kOurs),
       kAllSteps,
       ended("lost", kOurs, kCreatedAt, kOurs)},
      {"link found a record, theirs shows",
       {{"link", {JsVal::ascii("exists")}}},
       ready(kTheirs),
       kAllSteps,
       ended("lost", kTheirs, kCreatedAt, kOurs)},
      {"link failed, ours shows",
       {{"link", {JsVal::ascii("error")}}},
       ready(kOurs),
       kAllSteps,
       ended("created", kOurs, kCreatedAt)},
      {"link failed, nothing shows",
       {{"link", {J(R"({"ok":true})")}}},
       absent(),
       kAllSteps,
       not_established("absent")},
      {"placed, then unreadable",
       {},
       state("invalid"),
       kAllSteps,
       not_established("invalid", kOurs)},
      {"rename fallback, not yet synced",
       {{"link", {JsVal::ascii("unsupported")}}},
       state("deferred"),
       with_rename,
       not_established("deferred", kOurs)},
      {"rename fallback, ours shows",
       {{"link", {JsVal::ascii("unsupported")}}},
       ready(kOurs),
       with_rename,
       ended("created", kOurs, kCreatedAt)},
      {"rename found a record: not noted",
       {{"link", {JsVal::ascii("unsupported")}}, {"rename", {JsVal::ascii("exists")}}},
       ready(kOurs),
       with_rename,
       ended("created", kOurs, kCreatedAt)},
      {"rename failed, nothing shows",
       {{"link", {JsVal::ascii("unsupported")}}, {"rename", {JsVal::ascii("error")}}},
       state("refused"),
       with_rename,
       not_established("refused")},
      {"write failed: no link, temporary file still removed",
       {{"write-tmp", {JsVal::ascii("error")}}},
       ready(kTheirs),
       no_link,
       ended("lost", kTheirs, kCreatedAt, kOurs)},
      {"write failed, nothing shows",
       {{"write-tmp", {JsVal::boolean(true)}}},
       absent(),
       no_link,
       not_established("absent")},
      {"remove-tmp is not examined",
       {{"remove-tmp", {J(R"({"error":"busy"})")}}},
       ready(kOurs),
       kAllSteps,
       ended("created", kOurs, kCreatedAt)},
      {"no parent folder: nothing minted",
       {{"mkdir-parent", {JsVal::ascii("error")}}},
       ready(kTheirs, "x"),
       "read mkdir-parent read",
       ended("existing", kTheirs, R"("x")")},
      {"no parent folder, nothing shows",
       {{"mkdir-parent", {JsVal::ascii("OK")}}},
       state("deferred"),
       "read mkdir-parent read",
       not_established("deferred")},
      {"random in upper case",
       {{"random", {JsVal::ascii("0123456789ABCDEF0123456789ABCDEF")}}},
       ready(kOurs),
       kAllSteps,
       ended("created", kOurs, kCreatedAt)},
      {"earliest representable time",
       {{"now", {JsVal::number(-8.64e15)}}},
       ready(kOurs),
       kAllSteps,
       ended("created", kOurs, kCreatedAt)},
  };
  // SCOPED_TRACE tags any failure below with the case name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Host host = host_finding(c.second_read);
    // Applied after host_finding, so these answers take the place of that kind's defaults.
    for (const auto& [kind, answers] : c.answers) host.on(kind, answers);
    Played p = play("createLibrary", JsVal(), host);
    // An empty error means the run reached an end instead of diverging on an answer.
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(p.kinds(), c.kinds);
    EXPECT_EQ(show(p.end), c.end);
  }
}

// Any first read other than absent() ends the run after that one request. For ready records, a
// missing or non-string createdAt is reported as null; the id must still be valid.
TEST(CreateLibrary, FirstReadSettlesAtOnce) {
  struct Case {
    JsVal first;
    std::string end;
  };
  // A valid ready record whose createdAt is replaced by the number 5.
  JsVal ready_number_created = ready(kTheirs);
  *find(ready_number_created, "createdAt") = JsVal::number(5);
  JsVal ready_no_created = J(R"({"state":"ready","id":"fedcba98-7654-4321-bfed-cba987654321"})");
  const Case cases[] = {
      {ready(kTheirs), ended("existing", kTheirs, kCreatedAt)},
      {ready_no_created, ended("existing", kTheirs, "null")},
      {ready_number_created, ended("existing", kTheirs, "null")},
      {state("invalid"), not_established("invalid")},
      {state("refused"), not_established("refused")},
      {state("deferred"), not_established("deferred")},
  };
  for (const Case& c : cases) {
    // A bare host answering only "read" is enough, since the run makes no other request.
    Host host;
    host.on("read", c.first);
    Played p = play("createLibrary", JsVal(), host);
    EXPECT_EQ(p.kinds(), "read");
    EXPECT_EQ(show(p.end), c.end) << show(c.first);
  }
}

// An answer of the wrong shape ends the run with "diverged" at once. "random" must be exactly 32
// hex digits. "now" must be a finite number within ±8.64e15 ms. A read must have an exact
// lower-case state, and a ready record must have a valid string id.
TEST(CreateLibrary, AnswersOfTheWrongShapeDiverge) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* kind;
    JsVal answer;
    const char* kinds;  // the requests made before the run diverged
  };
  // The request kinds made up to and including the one whose answer was bad.
  const char* at_first_read = "read";
  const char* at_random = "read mkdir-parent random";
  const char* at_now = "read mkdir-parent random now";
  std::vector<Case> cases = {
      {"random", JsVal::ascii("0123456789abcdef0123456789abcde"), at_random},
      {"random", JsVal::ascii("0123456789abcdef0123456789abcdef0"), at_random},
      {"random", JsVal::ascii("0123456789abcdef0123456789abcdeg"), at_random},
      {"random", JsVal::ascii(" 123456789abcdef0123456789abcdef"), at_random},
      {"random", JsVal::number(1), at_random},
      {"random", JsVal(), at_random},
      {"random", J(R"(["0123456789abcdef0123456789abcdef"])"), at_random},
      {"now", JsVal::ascii("1700000000000"), at_now},
      {"now", JsVal::number(nan), at_now},
      {"now", JsVal::number(inf), at_now},
      {"now", JsVal::number(8.64e15 + 2), at_now},
      {"now", JsVal::number(-8.64e15 - 2), at_now},
      {"now", JsVal::null(), at_now},
  };
  // Bad first reads: a bare string, null, empty object or array, "Ready" in the wrong case, ready
  // with no id, a malformed id, version digit 5, variant digit c, misplaced hyphens, and a numeric
  // id.
  for (const char* bad :
       {R"("absent")", "null", "{}", "[]", R"({"state":"Ready"})", R"({"state":"ready"})",
        R"({"state":"ready","id":"not-an-id"})", R"({"state":["absent"]})",
        R"({"state":"ready","id":"01234567-89ab-5def-8123-456789abcdef"})",
        R"({"state":"ready","id":"01234567-89ab-4def-c123-456789abcdef"})",
        R"({"state":"ready","id":"0123456789ab-4def-8123-456789abcdef-"})",
        R"({"state":"ready","id":12345678})"})
    cases.push_back({"read", J(bad), at_first_read});
  // Each case swaps one kind's answer on an otherwise successful host; for "read" the swap covers
  // the first read, so the run stops there.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " answered " + show(c.answer));
    Host host = host_finding(ready(kOurs));
    host.on(c.kind, c.answer);
    Played p = play("createLibrary", JsVal(), host);
    EXPECT_EQ(p.error, "diverged");
    EXPECT_EQ(p.kinds(), c.kinds);
  }
  // The second read is held to the same rules.
  Host host = host_finding(J(R"({"state":"ready","id":"01234567-89ab-4def-8123-456789abcde"})"));
  Played p = play("createLibrary", JsVal(), host);
  EXPECT_EQ(p.error, "diverged");
  EXPECT_EQ(p.kinds(), kAllSteps);
}

// A trace is an array of {k, o} entries, each a request kind and its recorded answer. replay_text
// lists the steps it reached plus how the trace ended; next_text names the request the run wants
// after the trace.
TEST(CreateLibrary, ReplayOfPartialAndOverlongTraces) {
  // A trace stopped after mkdir-parent: replay adds the pending "random" step and ends "short",
  // and next_text asks for "random".
  const std::string first = R"([{"k":"read","o":{"state":"absent"}},{"k":"mkdir-parent","o":"ok"})";
  EXPECT_EQ(testing::replay_text("createLibrary", JsVal(), J(first + "]")),
            R"({"steps":[{"k":"read"},{"k":"mkdir-parent"},{"k":"random"}],)"
            R"("end":{"end":"short"}})");
  // Here the trace is passed as JSON text inside a string, and it is read the same way as the
  // parsed array above.
  EXPECT_EQ(testing::next_text("createLibrary", JsVal(), JsVal::ascii(first + "]")),
            R"({"next":{"k":"random"}})");
  // A first read of "deferred" ends the run, so a second entry makes replay report "long" and
  // next_text report "diverged".
  const std::string done = R"([{"k":"read","o":{"state":"deferred"}})";
  EXPECT_EQ(testing::replay_text("createLibrary", JsVal(), J(done + R"(,{"k":"read","o":{}}])")),
            R"({"steps":[{"k":"read"}],"end":{"end":"long"}})");
  EXPECT_EQ(testing::next_text("createLibrary", JsVal(), J(done + R"(,{"k":"read","o":{}}])")),
            R"({"error":"diverged"})");
  // A request recorded with arguments it does not have.
  EXPECT_EQ(testing::next_text("createLibrary", JsVal(), J(R"([{"k":"read","a":{},"o":{}}])")),
            R"({"error":"diverged"})");
  // A trace that is not an array gives bad-trace; a string that does not parse as JSON gives
  // bad-json.
  EXPECT_EQ(testing::next_text("createLibrary", JsVal(), JsVal()), "error:bad-trace");
  EXPECT_EQ(testing::replay_text("createLibrary", JsVal(), J("{}")), "error:bad-trace");
  EXPECT_EQ(testing::next_text("createLibrary", JsVal(), JsVal::ascii("[")), "error:bad-json");
}

// Any answer at any point of any path ends the conversation as the protocol allows, never with
// a fault.
TEST(CreateLibrary, EveryAnswerAnywhere) {
  // Answers of many shapes, including valid ones for other kinds, to be tried at every step.
  const JsVal odd[] = {JsVal(),
                       JsVal::null(),
                       JsVal::boolean(false),
                       JsVal::number(-1),
                       JsVal::ascii("ok"),
                       JsVal::ascii("exists"),
                       JsVal::ascii("unsupported"),
                       JsVal::ascii(kRandom),
                       J("[]"),
                       absent(),
                       ready(kOurs),
                       J(R"({"state":"ready","id":7,"createdAt":{}})")};
  // The four "link" outcomes together reach both the link path and the rename path.
  for (const char* link : {"ok", "exists", "unsupported", "error"}) {
    Host host = host_finding(ready(kOurs));
    host.on("link", JsVal::ascii(link));
    // The reference run whose recorded trace supplies the requests for every prefix.
    const Played full = play("createLibrary", JsVal(), host);
    for (std::size_t at = 0; at < full.trace.size(); ++at) {
      for (const JsVal& answer : odd) {
        // Keeps entries 0..at and replaces the answer of the last one. For at = 0 that is a
        // one-entry trace whose first read answer is the odd value.
        Array trace(full.trace.begin(), full.trace.begin() + static_cast<std::ptrdiff_t>(at + 1));
        *find(trace[at], "o") = answer;
        JsVal t = JsVal::array(std::move(trace));
        // The only allowed results are a next request, a finished end, or "diverged".
        std::string next = testing::next_text("createLibrary", JsVal(), t);
        EXPECT_TRUE(next.starts_with(R"({"next":{"k":")") ||
                    next.starts_with(R"({"done":{"end":")") || next == R"({"error":"diverged"})")
            << next;
        std::string replay = testing::replay_text("createLibrary", JsVal(), t);
        // Replay always shows at least the first read step, whatever the answer put in later.
        EXPECT_TRUE(replay.starts_with(R"({"steps":[{"k":"read"})")) << replay;
      }
    }
  }
}

// A valid id is 8-4-4-4-12 hex digits in either case. The third group starts with 4, and the
// fourth starts with 8, 9, a or b (either case). A "c" there, version 3, a group of 11 or 13
// digits, an underscore separator, a non-hex digit and the empty text all fail.
TEST(LibraryId, Validity) {
  const std::pair<const char*, bool> cases[] = {
      {kOurs, true},
      {kOursUpper, true},
      {"00000000-0000-4000-8000-000000000000", true},
      {"00000000-0000-4000-9000-000000000000", true},
      {"00000000-0000-4000-A000-000000000000", true},
      {"00000000-0000-4000-b000-000000000000", true},
      {"00000000-0000-4000-c000-000000000000", false},
      {"00000000-0000-3000-8000-000000000000", false},
      {"00000000-0000-4000-8000-00000000000", false},
      {"00000000-0000-4000-8000-0000000000000", false},
      {"00000000_0000-4000-8000-000000000000", false},
      {"0000000g-0000-4000-8000-000000000000", false},
      {"", false},
  };
  // ascii_units turns the ASCII literal into the unit string the check takes.
  for (auto [id, valid] : cases) EXPECT_EQ(is_library_id(ascii_units(id)), valid) << id;
}

// Minting splits the 32 digits 8-4-4-4-12, forces digit 13 to 4 and keeps the low two bits of
// digit 17 with the variant bit set. Examples: 0 becomes 8, f becomes b. Output is lower case even
// for upper-case input. Any input that is not 32 hex digits gives an empty optional.
TEST(LibraryId, MintingSetsVersionAndVariant) {
  const std::pair<const char*, const char*> cases[] = {
      {kRandom, kOurs},
      {"0123456789ABCDEF0123456789ABCDEF", kOurs},
      {"ffffffffffffffffffffffffffffffff", "ffffffff-ffff-4fff-bfff-ffffffffffff"},
      {"00000000000000000000000000000000", "00000000-0000-4000-8000-000000000000"},
  };
  for (auto [hex, id] : cases) {
    std::optional<std::string> minted = mint_library_id(ascii_units(hex));
    ASSERT_TRUE(minted) << hex;
    EXPECT_EQ(*minted, id);
    EXPECT_TRUE(is_library_id(ascii_units(*minted)));
  }
  for (const char* bad : {"", "0123", "0123456789abcdef0123456789abcdeX"})
    EXPECT_FALSE(mint_library_id(ascii_units(bad))) << bad;
}

// Fractions are cut toward zero: -0.5 and 0.9 both give the epoch, and -1.5 gives one ms before
// it. Years 0 to 9999 take four digits. Outside that range a sign and six digits are used, so year
// -1 is "-000001" and year 10000 is "+010000". The ±8.64e15 ends give years 275760 and -271821.
TEST(IsoTime, MatchesToIsoString) {
  // Expected texts are what the host's new Date(ms).toISOString() gives.
  const std::pair<double, const char*> cases[] = {
      {1700000000000, "2023-11-14T22:13:20.000Z"},
      {0, "1970-01-01T00:00:00.000Z"},
      {-0.0, "1970-01-01T00:00:00.000Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {-0.5, "1970-01-01T00:00:00.000Z"},
      {0.9, "1970-01-01T00:00:00.000Z"},
      {-1.5, "1969-12-31T23:59:59.999Z"},
      {951782400000, "2000-02-29T00:00:00.000Z"},
      {-62167219200000, "0000-01-01T00:00:00.000Z"},
      {-62198755200000, "-000001-01-01T00:00:00.000Z"},
      {-62198755200001, "-000002-12-31T23:59:59.999Z"},
      {253402300799999, "9999-12-31T23:59:59.999Z"},
      {253402300800000, "+010000-01-01T00:00:00.000Z"},
      {8.64e15, "+275760-09-13T00:00:00.000Z"},
      {-8.64e15, "-271821-04-20T00:00:00.000Z"},
  };
  for (auto [ms, text] : cases) EXPECT_EQ(iso_time(ms), text) << ms;
}

}  // namespace
}  // namespace morvid
