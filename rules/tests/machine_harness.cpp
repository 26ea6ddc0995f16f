/*
 * Plays a step machine against a table of host answers: play calls "<machine>Next" with the whole
 * trace, answers each {next} request from the Host, appends the request and its {k, a, o} entry,
 * and repeats until {done} or {error}. A Host list keeps a read position per kind that each answer
 * advances. Once the conversation ends, check_replays reruns Replay and Next on the final trace
 * and on shortened and lengthened copies of it.
 */
#include "machine_harness.hpp"

#include <gtest/gtest.h>

#include "dispatch/machine.hpp"
#include "morvid/rules/call.hpp"
#include "test_util.hpp"

namespace morvid::testing {

namespace {

// Once the loop counter passes this, play fails the test and returns without the replay checks.
constexpr std::size_t kMaxRequests = 5000;


// The rule name joins machine and suffix, e.g. "createLibrary" + "Next".
Result<JsVal> call_rule(std::string_view machine, std::string_view suffix, const JsVal& input,
                        const JsVal& trace) {
  return call(std::string(machine) + std::string(suffix), {input, trace});
}

// Copies the request and appends the answer under "o", after the request's own keys.
JsVal entry_of(const JsVal& request, JsVal answer) {
  JsVal entry = request;
  entry.as_object().push_back({ascii_units("o"), std::move(answer)});
  return entry;
}

// What holds for every finished or diverged conversation.
void check_replays(std::string_view machine, const JsVal& input, const Played& p,
                   JsVal (*replay_end)(JsVal)) {
  JsVal trace = JsVal::array(p.trace);
  JsVal expected_end = obj({{"end", JsVal::ascii("diverged")}});
  // An {error} end must replay as diverged; a {done} end replays its value, rewritten by
  // replay_end when given.
  if (p.error.empty()) expected_end = replay_end ? replay_end(p.end) : p.end;
  JsVal expected = json_shaped(obj({{"steps", JsVal::array(p.requests)}, {"end", expected_end}}));
  EXPECT_EQ(testing::shown(call_rule(machine, "Replay", input, trace)), show(expected))
      << "Replay of the finished trace";

  // requests and trace grow together, so the last request is the one the dropped entry answered.
  if (!p.trace.empty()) {
    Array shorter(p.trace.begin(), p.trace.end() - 1);
    EXPECT_EQ(testing::shown(call_rule(machine, "Next", input, JsVal::array(shorter))),
              show(obj({{"next", p.requests.back()}})))
        << "the trace without its last entry must ask for it again";
  }
  if (p.error.empty()) {
    Array longer = p.trace;
    // One unrequested entry after a finished conversation must make Next report divergence and
    // Replay end "long".
    longer.push_back(obj({{"k", JsVal::ascii("extra")}, {"o", JsVal::ascii("ok")}}));
    JsVal t = JsVal::array(std::move(longer));
    EXPECT_EQ(testing::shown(call_rule(machine, "Next", input, t)), R"({"error":"diverged"})");
    Result<JsVal> r = call_rule(machine, "Replay", input, t);
    // A refused Replay is compared by its refusal text, so the failure message shows the code.
    EXPECT_EQ(r.ok() ? show(get(r.value(), "end")) : testing::shown(r), R"({"end":"long"})");
  }
}

}  // namespace

Host& Host::on(std::string kind, std::vector<JsVal> answers) {
  table_[std::move(kind)] = Queue{std::move(answers), 0, nullptr};
  return *this;
}

Host& Host::on(std::string kind, Answerer fn) {
  table_[std::move(kind)] = Queue{{}, 0, std::move(fn)};
  return *this;
}

bool Host::answer(const std::string& kind, const JsVal& args, JsVal& out) {
  auto it = table_.find(kind);
  if (it == table_.end()) return false;
  Queue& q = it->second;
  if (q.fn) {
    out = q.fn(args);
    return true;
  }
  if (q.answers.empty()) return false;
  // The index is clamped to the last answer, so with answers x, y the third request also gets y.
  out = q.answers[std::min(q.next, q.answers.size() - 1)];
  ++q.next;
  return true;
}

std::string Played::kinds() const {
  std::string out;
  for (const JsVal& r : requests) {
    if (!out.empty()) out += ' ';
    const Units* k = get(r, "k").if_string();
    out += k ? to_utf8(*k) : "?";
  }
  return out;
}

const JsVal& Played::args_of(std::string_view kind, std::size_t n) const {
  for (const JsVal& r : requests)
    if (is_string_eq(get(r, "k"), kind) && n-- == 0) return get(r, "a");
  return UNDEF;
}

Played play(std::string_view machine, const JsVal& input, Host& host, JsVal (*replay_end)(JsVal)) {
  Played p;
  for (std::size_t asked = 0;; ++asked) {
    if (asked > kMaxRequests) {
      ADD_FAILURE() << machine << " asked more than " << kMaxRequests << " requests";
      return p;
    }
    // Next gets the whole trace each time, so the machine re-derives its state from the start.
    Result<JsVal> r = call_rule(machine, "Next", input, JsVal::array(p.trace));
    if (!r.ok()) {
      // A refused call stops play at once, without replay checks.
      p.error = testing::shown(r);
      return p;
    }
    const JsVal& out = r.value();
    if (const Units* e = get(out, "error").if_string()) {
      p.error = to_utf8(*e);
      break;
    }
    // A present done, even null, ends the conversation.
    if (out.is_object() && !get(out, "done").is_undefined()) {
      p.end = get(out, "done");
      break;
    }
    const JsVal& request = get(out, "next");
    const Units* kind = get(request, "k").if_string();
    if (!kind) {
      ADD_FAILURE() << machine << "Next gave " << show(out);
      return p;
    }
    JsVal answer;
    if (!host.answer(to_utf8(*kind), get(request, "a"), answer)) {
      ADD_FAILURE() << "the host has no answer for " << show(request) << " after " << p.kinds();
      return p;
    }
    // The JSON-shaped request goes into both lists, so the checks use what the host would store.
    JsVal stored = json_shaped(request);
    p.requests.push_back(stored);
    p.trace.push_back(entry_of(stored, std::move(answer)));
  }
  check_replays(machine, input, p, replay_end);
  return p;
}

std::string next_text(std::string_view machine, const JsVal& input, const JsVal& trace) {
  return testing::shown(call_rule(machine, "Next", input, trace));
}

std::string replay_text(std::string_view machine, const JsVal& input, const JsVal& trace) {
  return testing::shown(call_rule(machine, "Replay", input, trace));
}

}  // namespace morvid::testing
