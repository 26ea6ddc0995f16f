// The step-machine protocol: request matching, the two result shapes, and how stops and faults
// leave a machine.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <type_traits>

#include "dispatch/machine.hpp"
#include "morvid/rules/codes.hpp"
#include "test_util.hpp"

namespace morvid {
namespace {

using testing::J;
using testing::show;

// JSON text has no NaN, so tests insert this value after parsing.
const double kNaN = std::nan("");

// Asks "open" with the input's "args", then "sleep" without arguments; an "open" answer "bad"
// is unusable and one "fault" is a bug of the machine.
JsVal probe(const JsVal& input, Io& io) {
  // A missing "args" key gives Undefined through get, which becomes the request's arguments.
  JsVal opened = io.ask("open", get(input, "args"));
  // diverge ends the run the same way a mismatched trace entry does, as DivergeStopsLikeAMismatch
  // shows.
  if (is_string_eq(opened, "bad")) diverge();
  // An ordinary exception, not a stop, so it propagates out of machine_next and machine_replay.
  if (is_string_eq(opened, "fault")) throw std::runtime_error("machine bug");
  // A request without arguments: its entry must have no "a", or an "a" that is Undefined.
  JsVal slept = io.ask("sleep");
  // slept is Undefined when the recorded entry has no answer; next shows it and replay's shaping
  // drops it.
  return obj({{"end", JsVal::ascii("done")}, {"opened", std::move(opened)}, {"slept", slept}});
}

// Reads a Number input, else refuses; and a Replay end that drops "slept".
Result<JsVal> number_input(Args& a) {
  // Refuses before the trace is read, so a bad input wins over a bad trace.
  if (!a.at(0).is_number()) return Refusal::error(code::bad_input);
  // The Number becomes the probe's args, so "open" is asked with a equal to that Number.
  return obj({{"args", JsVal(a.at(0))}});
}
JsVal without_slept(JsVal end) {
  // Used as the Replay end rewrite; it removes every entry keyed "slept".
  std::erase_if(end.as_object(), [](const Entry& e) { return equals_ascii(e.key, "slept"); });
  return end;
}

std::string text(const Result<JsVal>& r) {
  // Every refusal is shown with the error: prefix, whatever its kind.
  return r.ok() ? show(r.value()) : "error:" + r.refusal().code();
}

// The probe's input: "open" asks with {"path": "p", "n": NaN, "list": [1, {"x": null}]}.
JsVal probe_input() {
  // n is set after parsing, because JSON text cannot hold NaN.
  JsVal args = J(R"({"path":"p","n":0,"list":[1,{"x":null}]})");
  *find(args, "n") = JsVal::number(kNaN);
  return obj({{"args", std::move(args)}});
}

std::string next(JsVal trace, JsVal input = probe_input()) {
  // Input first, trace second: the argument order that the machine entry points read.
  Args a({std::move(input), std::move(trace)});
  return text(machine_next<probe>(a));
}

std::string replay(JsVal trace, JsVal input = probe_input()) {
  Args a({std::move(input), std::move(trace)});
  return text(machine_replay<probe>(a));
}

// A trace entry for "open" whose arguments are `a` (JSON text; "NaN" stands for the number).
JsVal open_entry(std::string_view a, JsVal answer = JsVal::ascii("ok")) {
  // Builds an entry with k (kind), a (arguments) and o (answer).
  JsVal args = J(a);
  // Only a top-level n holding the String NaN is converted.
  if (JsVal* n = find(args, "n"); n && is_string_eq(*n, "NaN")) *n = JsVal::number(kNaN);
  return obj({{"k", JsVal::ascii("open")}, {"a", std::move(args)}, {"o", std::move(answer)}});
}
// The same arguments as probe_input, in the same key order.
constexpr std::string_view kOpenArgs = R"({"path":"p","n":"NaN","list":[1,{"x":null}]})";
JsVal sleep_entry(JsVal answer = JsVal::number(7)) {
  return obj({{"k", JsVal::ascii("sleep")}, {"o", std::move(answer)}});
}
JsVal trace(std::vector<JsVal> entries) {
  return JsVal::array(std::move(entries));
}

// How show renders the first request; NaN appears bare.
constexpr std::string_view kOpenRequest =
    R"({"k":"open","a":{"path":"p","n":NaN,"list":[1,{"x":null}]}})";

TEST(MachineProtocol, EmptyTraceAsksTheFirstRequest) {
  // An empty trace: next asks the first request, and replay lists it and ends short.
  EXPECT_EQ(next(trace({})), R"({"next":)" + std::string(kOpenRequest) + "}");
  EXPECT_EQ(replay(trace({})),
            R"({"steps":[)" + std::string(kOpenRequest) + R"(],"end":{"end":"short"}})");
}

TEST(MachineProtocol, FinishedConversation) {
  JsVal t = trace({open_entry(kOpenArgs), sleep_entry()});
  // Two entries answer both requests, so the run finishes and the end carries both answers.
  EXPECT_EQ(next(t), R"({"done":{"end":"done","opened":"ok","slept":7}})");
  EXPECT_EQ(replay(t), R"({"steps":[)" + std::string(kOpenRequest) +
                           R"(,{"k":"sleep"}],"end":{"end":"done","opened":"ok","slept":7}})");
  // One entry too many.
  JsVal longer = trace({open_entry(kOpenArgs), sleep_entry(), sleep_entry()});
  // An extra entry: next reports diverged, while replay keeps both steps and ends long.
  EXPECT_EQ(next(longer), R"({"error":"diverged"})");
  EXPECT_EQ(replay(longer), R"({"steps":[)" + std::string(kOpenRequest) +
                                R"(,{"k":"sleep"}],"end":{"end":"long"}})");
}

TEST(MachineProtocol, MatchingOfRecordedEntries) {
  struct Case {
    const char* what;
    JsVal first;
    bool matches;
  };
  // Built by hand because JSON text cannot express an Undefined entry.
  JsVal extra_undefined = open_entry(kOpenArgs);
  find(extra_undefined, "a")->as_object().push_back({ascii_units("gone"), JsVal()});
  JsVal no_o = open_entry(kOpenArgs);
  std::erase_if(no_o.as_object(), [](const Entry& e) { return equals_ascii(e.key, "o"); });
  JsVal with_note = open_entry(kOpenArgs);
  // The extra property is put first, so neither its presence nor its position affects matching.
  with_note.as_object().insert(with_note.as_object().begin(),
                               Entry{ascii_units("note"), JsVal::number(1)});
  // Arguments match as they would after a JSON round trip: key order, Undefined entries and a
  // missing answer do not matter, and NaN equals NaN. Extra or missing properties, null against an
  // absent key, array order, and a kind that differs in case or type, or is missing, all fail, as
  // does any entry that is not an Object.
  const Case cases[] = {
      {"same arguments", open_entry(kOpenArgs), true},
      {"keys in another order", open_entry(R"({"list":[1,{"x":null}],"n":"NaN","path":"p"})"),
       true},
      {"an extra Undefined entry", extra_undefined, true},
      {"no answer", no_o, true},
      {"other properties are ignored", with_note, true},
      {"an extra property", open_entry(R"({"path":"p","n":"NaN","list":[1,{"x":null}],"y":0})"),
       false},
      {"a missing property", open_entry(R"({"path":"p","n":"NaN"})"), false},
      {"NaN against a number", open_entry(R"({"path":"p","n":0,"list":[1,{"x":null}]})"), false},
      {"null against undefined in an array", open_entry(R"({"path":"p","n":"NaN","list":[1,{}]})"),
       false},
      {"array order", open_entry(R"({"path":"p","n":"NaN","list":[{"x":null},1]})"), false},
      {"kind in other case", J(R"({"k":"Open","a":{},"o":"ok"})"), false},
      {"kind not a string", J(R"({"k":["open"],"o":"ok"})"), false},
      {"no kind", J(R"({"a":{},"o":"ok"})"), false},
      {"entry is a string", JsVal::ascii("open"), false},
      {"entry is null", JsVal::null(), false},
      {"entry is an array", J(R"(["open"])"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JsVal t = trace({c.first});
    if (c.matches) {
      // When the first entry matches, next asks "sleep"; replay lists both steps and ends short.
      EXPECT_EQ(next(t), R"({"next":{"k":"sleep"}})");
      EXPECT_EQ(replay(t), R"({"steps":[)" + std::string(kOpenRequest) +
                               R"(,{"k":"sleep"}],"end":{"end":"short"}})");
    } else {
      // When the first entry fails, replay lists only the "open" request and ends diverged.
      EXPECT_EQ(next(t), R"({"error":"diverged"})");
      EXPECT_EQ(replay(t),
                R"({"steps":[)" + std::string(kOpenRequest) + R"(],"end":{"end":"diverged"}})");
    }
  }
}

TEST(MachineProtocol, RequestsWithoutArguments) {
  // "sleep" has no arguments: an entry without "a" (or with "a" Undefined) matches, any other
  // "a" does not.
  JsVal undefined_a = sleep_entry();
  // An "a" key holding Undefined counts as no arguments.
  undefined_a.as_object().push_back({ascii_units("a"), JsVal()});
  EXPECT_EQ(next(trace({open_entry(kOpenArgs), undefined_a})),
            R"({"done":{"end":"done","opened":"ok","slept":7}})");
  // null, {}, [] and "" are values, so each fails to match a request that has no arguments.
  for (const char* a : {R"(null)", R"({})", R"([])", R"("")"}) {
    JsVal e = sleep_entry();
    e.as_object().push_back({ascii_units("a"), J(a)});
    EXPECT_EQ(next(trace({open_entry(kOpenArgs), e})), R"({"error":"diverged"})") << a;
  }
}

TEST(MachineProtocol, MissingAnswerReadsAsUndefinedAndIsShapedAway) {
  JsVal t = trace({open_entry(kOpenArgs), J(R"({"k":"sleep"})")});
  // The missing answer reads as Undefined: next shows it, and replay drops the entry from the end.
  EXPECT_EQ(next(t), R"({"done":{"end":"done","opened":"ok","slept":undefined}})");
  EXPECT_EQ(replay(t), R"({"steps":[)" + std::string(kOpenRequest) +
                           R"(,{"k":"sleep"}],"end":{"end":"done","opened":"ok"}})");
}

TEST(MachineProtocol, TraceArgument) {
  // An Object keyed "0" is not an Array, and the String 7 parses but is not one either, so both
  // are bad-trace. Text that will not parse is bad-json.
  EXPECT_EQ(next(JsVal()), "error:bad-trace");
  EXPECT_EQ(next(J(R"({"0":{}})")), "error:bad-trace");
  EXPECT_EQ(next(JsVal::ascii("[")), "error:bad-json");
  EXPECT_EQ(replay(JsVal::ascii("7")), "error:bad-trace");
  // A String trace is parsed with its spaces; the recorded n of 1 does not match NaN.
  EXPECT_EQ(next(JsVal::ascii(R"( [{"k":"open","a":{"path":"p","n":1,"list":[]}}] )")),
            R"({"error":"diverged"})");
  EXPECT_EQ(replay(JsVal::ascii("[]")),
            R"({"steps":[)" + std::string(kOpenRequest) + R"(],"end":{"end":"short"}})");
}

TEST(MachineProtocol, DivergeStopsLikeAMismatch) {
  JsVal t = trace({open_entry(kOpenArgs, JsVal::ascii("bad"))});
  EXPECT_EQ(next(t), R"({"error":"diverged"})");
  EXPECT_EQ(replay(t),
            R"({"steps":[)" + std::string(kOpenRequest) + R"(],"end":{"end":"diverged"}})");
}

TEST(MachineProtocol, FaultsAreNotStops) {
  // MachineStop is outside the std::exception hierarchy, so a stop and a runtime fault stay
  // distinct; the probe's runtime_error escapes both entry points.
  static_assert(!std::is_base_of_v<std::exception, MachineStop>);
  JsVal t = trace({open_entry(kOpenArgs, JsVal::ascii("fault"))});
  EXPECT_THROW(next(t), std::runtime_error);
  EXPECT_THROW(replay(t), std::runtime_error);
}

TEST(MachineProtocol, InputReaderAndReplayEnd) {
  auto run_next = [](std::vector<JsVal> args) {
    Args a(std::move(args));
    return text(machine_next<probe, number_input>(a));
  };
  auto run_replay = [](std::vector<JsVal> args) {
    Args a(std::move(args));
    return text(machine_replay<probe, number_input, without_slept>(a));
  };
  // The input is read before the trace.
  EXPECT_EQ(run_next({JsVal::ascii("x"), JsVal::ascii("[")}), "error:bad-input");
  EXPECT_EQ(run_replay({JsVal(), JsVal()}), "error:bad-input");
  // "a":3 matches because number_input made the args the Number 3.
  JsVal t = J(R"([{"k":"open","a":3,"o":"ok"},{"k":"sleep","o":1}])");
  EXPECT_EQ(run_next({JsVal::number(3), t}), R"({"done":{"end":"done","opened":"ok","slept":1}})");
  EXPECT_EQ(run_replay({JsVal::number(3), t}),
            R"({"steps":[{"k":"open","a":3},{"k":"sleep"}],"end":{"end":"done","opened":"ok"}})");
  // Only a finished end is rewritten.
  EXPECT_EQ(run_replay({JsVal::number(3), J("[]")}),
            R"({"steps":[{"k":"open","a":3}],"end":{"end":"short"}})");
}

TEST(MachineProtocol, RequestArgumentsAreKeptInNextAndShapedInReplay) {
  JsVal args = J(R"({"a":1})");
  args.as_object().push_back({ascii_units("u"), JsVal()});
  JsVal input = obj({{"args", args}});
  // next keeps the Undefined entry u in the request; replay drops it.
  EXPECT_EQ(next(J("[]"), input), R"({"next":{"k":"open","a":{"a":1,"u":undefined}}})");
  EXPECT_EQ(replay(J("[]"), input),
            R"({"steps":[{"k":"open","a":{"a":1}}],"end":{"end":"short"}})");
  // The host stores the request without the Undefined entry, and it still matches.
  EXPECT_EQ(next(J(R"([{"k":"open","a":{"a":1},"o":2}])"), input), R"({"next":{"k":"sleep"}})");
}

// same compares values as they would be after a JSON round trip: NaN equals NaN, 0 equals -0,
// Undefined entries and key order are ignored at every depth, and array order and length count.
// Text is compared unit by unit, with no Unicode normalisation.
TEST(Same, EqualityAfterAJsonRoundTrip) {
  struct Case {
    JsVal x, y;
    bool same;
  };
  JsVal with_undefined = J(R"({"a":1})");
  with_undefined.as_object().push_back({ascii_units("b"), JsVal()});
  JsVal other_undefined = J(R"({"a":1})");
  other_undefined.as_object().insert(other_undefined.as_object().begin(),
                                     Entry{ascii_units("c"), JsVal()});
  const Case cases[] = {
      {JsVal::number(kNaN), JsVal::number(kNaN), true},
      {JsVal::number(0), JsVal::number(-0.0), true},
      {JsVal::number(1), JsVal::ascii("1"), false},
      {JsVal(), JsVal(), true},
      {JsVal(), JsVal::null(), false},
      {J("[]"), J("{}"), false},
      {J(R"({"a":1,"b":[1,2]})"), J(R"({"b":[1,2],"a":1})"), true},
      {J(R"({"a":{"x":1,"y":2}})"), J(R"({"a":{"y":2,"x":1}})"), true},
      {J(R"({"a":1})"), J(R"({"a":1,"b":null})"), false},
      {J(R"({"a":1})"), J(R"({"b":1})"), false},
      {with_undefined, J(R"({"a":1})"), true},
      {J(R"({"a":1})"), with_undefined, true},
      {with_undefined, other_undefined, true},
      {J("[1,2]"), J("[2,1]"), false},
      {J("[1]"), J("[1,1]"), false},
      {J(R"(["a"])"), J(R"(["a"])"), true},
      {J(R"("é")"), J(R"("e\u0301")"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same(c.x, c.y), c.same) << show(c.x) << " vs " << show(c.y);
    // Each case is also checked reversed, so same must be symmetric.
    EXPECT_EQ(same(c.y, c.x), c.same) << show(c.y) << " vs " << show(c.x);
  }
}

TEST(JsonShaped, DropsUndefinedEntriesAtEveryDepth) {
  JsVal inner = J(R"({"k":1})");
  inner.as_object().push_back({ascii_units("gone"), JsVal()});
  JsVal v = obj({{"u", JsVal()},
                 {"a", JsVal::array({JsVal(), inner, JsVal::number(2)})},
                 {"o", obj({{"deep", inner}})}});
  // Undefined Object entries are dropped at every depth, while Undefined Array elements and a
  // top-level Undefined are kept.
  EXPECT_EQ(show(json_shaped(std::move(v))), R"({"a":[undefined,{"k":1},2],"o":{"deep":{"k":1}}})");
  EXPECT_EQ(show(json_shaped(JsVal())), "undefined");
}

}  // namespace
}  // namespace morvid
