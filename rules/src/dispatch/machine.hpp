// Step machines: operations on the user's files, written once as plain functions that ask the
// host for every outside fact, and carried out by replaying the host's trace of answers.
//
// Writing a machine
// -----------------
// A machine is a function `JsVal my_machine(const In& input, Io& io)` that returns its end
// object (an Object whose first key is "end"). It reads as straight-line code:
//
//     JsVal create_thing(const JsVal& input, Io& io) {
//       JsVal found = io.ask("read");                 // the host's answer, nothing else
//       if (!found.is_object()) diverge();            // an answer of the wrong shape
//       if (!is_string_eq(io.ask("mkdir"), "ok")) return obj({{"end", ...}});
//       ...
//     }
//
// `ask` returns only real answers. When the trace has no answer yet (pending), or contradicts
// the request (mismatch), `ask` does not return: it throws a `MachineStop`, which only the
// driver below catches. So a machine never checks for, catches or forwards a stop; it calls
// other machines (`edit_save(in, io)`) the same way, and a stop deep inside reaches the driver
// unchanged. `diverge()` stops the same way, for answers the machine cannot use. Never write
// `catch (...)` in a machine: it would swallow stops. Real faults (any other exception) are not
// stops; they pass through the driver and the bridge reports them as "panic".
//
// Registering a machine
// ---------------------
//     RuleDef{"createThingNext", machine_next<create_thing>},
//     RuleDef{"createThingReplay", machine_replay<create_thing>},
//
// The input is args[0] as it is, unless a reader is given (it runs before the trace is read and
// its refusal is the rule's result): `machine_next<approve, read_approval_input>`. A third
// parameter rewrites the finished end for the "Replay" rule only (for example to drop a field):
// `machine_replay<approve, read_approval_input, approval_replay_end>`.
//
// A rule that chooses a machine itself (a router) runs it with
// `next_result(run_machine(std::move(trace), [&](Io& io) { return approve(in, io); }))`.
//
// Tests play whole conversations with rules/tests/machine_harness.hpp.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "morvid/rules/result.hpp"
#include "morvid/rules/val.hpp"
#include "dispatch/rule.hpp"

namespace morvid {

// Stops the running machine as a mismatch: its "Next" rule reports {error: "diverged"}, its
// "Replay" rule {end: "diverged"}. For answers (or inputs) that the machine cannot use.
[[noreturn]] void diverge();

// Why a machine stopped before finishing. Thrown by Io::ask and diverge(), caught only by
// run_machine; deliberately not a std::exception, so that no fault handler mistakes it for one.
class MachineStop {
 public:
  enum class Why { Pending, Mismatch };
  Why why() const noexcept { return why_; }

 private:
  explicit MachineStop(Why w) noexcept : why_(w) {}
  Why why_;
  friend class Io;
  friend void diverge();
};

// How a machine reaches the outside world.
class Io {
 public:
  // The three outcomes of one request.
  struct Asked {
    enum class Status { Answer, Pending, Mismatch } status;
    JsVal answer;  // with Answer only
  };

  virtual ~Io() = default;

  // The host's answer to the request (kind, args); `args` Undefined means no arguments. A
  // pending or mismatched request throws MachineStop and does not return.
  JsVal ask(std::string_view kind, JsVal args = JsVal());

 protected:
  // One request, answered or not. `kind` is ASCII.
  virtual Asked request(std::string_view kind, JsVal args) = 0;
};

// One request a machine made.
struct Request {
  std::string kind;  // ASCII
  JsVal args;        // Undefined for none
};

// The request object of a request: {k: kind} followed by {a: args} unless args is Undefined.
JsVal request_object(std::string_view kind, JsVal args);

// Equality of request arguments as they look after a round trip through JSON text: NaN equals
// NaN, object key order does not matter, and entries whose value is Undefined do not count.
bool same(const JsVal& x, const JsVal& y);

// The value as the host gets it back from its JSON storage: every object entry whose value is
// Undefined removed, at every depth. Array elements are kept (and shaped).
JsVal json_shaped(JsVal value);

// The Io that answers from a trace: entry i answers the i-th request when its "k" and "a"
// match the request.
class Replay final : public Io {
 public:
  explicit Replay(Array trace) : trace_(std::move(trace)) {}

  // Every request asked so far, including a pending or mismatched last one.
  std::vector<Request>& asked() noexcept { return asked_; }
  // Whether every trace entry has answered a request.
  bool consumed() const noexcept { return pos_ == trace_.size(); }

 protected:
  Asked request(std::string_view kind, JsVal args) override;

 private:
  Array trace_;
  std::size_t pos_ = 0;
  std::vector<Request> asked_;
};

// The outcome of running a machine over a trace.
struct MachineRun {
  enum class Status { Done, Long, Pending, Mismatch } status;
  JsVal end;                   // Done and Long: the machine's end object
  std::vector<Request> asked;  // in order
};

// Runs `machine(io)` over the trace. Only stops are caught; any other exception propagates.
template <class Machine>
MachineRun run_machine(Array trace, Machine&& machine) {
  Replay io(std::move(trace));
  MachineRun run{MachineRun::Status::Done, JsVal(), {}};
  try {
    run.end = machine(static_cast<Io&>(io));
    if (!io.consumed()) run.status = MachineRun::Status::Long;
  } catch (const MachineStop& stop) {
    run.status = stop.why() == MachineStop::Why::Pending ? MachineRun::Status::Pending
                                                         : MachineRun::Status::Mismatch;
  }
  run.asked = std::move(io.asked());
  return run;
}

// What a "Next" rule answers: {done: end}, {next: request object} or {error: "diverged"}.
JsVal next_result(MachineRun run);
// What a "Replay" rule answers: {steps: requests, end: E}, JSON-shaped, where E is the end
// object (given to `replay_end` first), or {end: "long"}, {end: "short"}, {end: "diverged"}.
JsVal replay_result(MachineRun run, JsVal (*replay_end)(JsVal) = nullptr);

// Default input reader: args[0] as it is.
inline Result<JsVal> machine_input(Args& a) {
  return a.take(0);
}
// Default Replay end: unchanged.
inline JsVal replay_end_as_is(JsVal end) {
  return end;
}

// Reads the input, then the trace, and runs the machine.
template <auto Machine, auto ReadInput>
Result<MachineRun> run_machine_rule(Args& a) {
  auto input = ReadInput(a);
  if (!input.ok()) return input.take_refusal();
  MORVID_TRY_INTO(Array trace, a.trace());
  const auto& in = input.value();
  return run_machine(std::move(trace), [&](Io& io) { return Machine(in, io); });
}

// The "Next" rule of a machine.
template <auto Machine, auto ReadInput = machine_input>
Result<JsVal> machine_next(Args& a) {
  MORVID_TRY_INTO(MachineRun run, (run_machine_rule<Machine, ReadInput>(a)));
  return next_result(std::move(run));
}

// The "Replay" rule of a machine.
template <auto Machine, auto ReadInput = machine_input, auto ReplayEnd = replay_end_as_is>
Result<JsVal> machine_replay(Args& a) {
  MORVID_TRY_INTO(MachineRun run, (run_machine_rule<Machine, ReadInput>(a)));
  return replay_result(std::move(run), ReplayEnd);
}

// The answers and end objects most machines share: an operation answered exactly "ok" or
// "error", and the common ends {end}, {end: "failed", why} and {end: "threw", at}.
namespace machine_ends {
inline bool is_ok(const JsVal& answer) {
  return is_string_eq(answer, "ok");
}
inline bool is_error(const JsVal& answer) {
  return is_string_eq(answer, "error");
}
inline JsVal ended(std::string_view end) {
  return obj({{"end", JsVal::ascii(end)}});
}
inline JsVal failed(std::string_view why) {
  return obj({{"end", JsVal::ascii("failed")}, {"why", JsVal::ascii(why)}});
}
inline JsVal threw(std::string_view at) {
  return obj({{"end", JsVal::ascii("threw")}, {"at", JsVal::ascii(at)}});
}
}  // namespace machine_ends

}  // namespace morvid
