/*
 * Turns a review request into either a routing end or one of three approval machines with an input
 * built for it, then runs that machine. plan_for does every check and builds the input without
 * asking the host. review_next reads the trace, calls plan_for, and either returns {done: {end}}
 * or passes the built input to run_routed. run_routed hands that input to the machine's own reader
 * and runs the machine over the trace.
 */
#include "review/review_route.hpp"

#include <utility>

#include "dispatch/machine.hpp"
#include "review/approve.hpp"
#include "review/approve_process.hpp"
#include "review/approve_version.hpp"
#include "review/roles.hpp"
#include "value/val_ops.hpp"

namespace morvid {

namespace {

// Only end is read for a routing end; review_next returns before looking at machine or input.
ReviewPlan route_end(std::string_view code) {
  return ReviewPlan{code, ReviewMachine::New, JsVal()};
}

// Reads the built input with the machine's own reader and runs the machine over the trace.
template <auto Machine, auto ReadInput>
Result<JsVal> run_routed(JsVal input, Array trace) {
  // The input is wrapped as a single argument so the machine's own reader validates it; its
  // refusal is returned unchanged.
  Args args({std::move(input)});
  auto in = ReadInput(args);
  if (!in.ok()) return in.take_refusal();
  const auto& read = in.value();
  return next_result(run_machine(std::move(trace), [&](Io& io) { return Machine(read, io); }));
}

}  // namespace

ReviewPlan plan_for(const JsVal& request) {
  // A request that is not an Object reads as one lane with every key Undefined.
  const JsVal& policy = get(request, "policy");
  // An absent, Null or "current" policy means one lane; any other value ends bad-policy.
  bool two_lane = false;
  if (is_string_eq(policy, "two-lane"))
    two_lane = true;
  else if (!policy.is_undefined() && !policy.is_null() && !is_string_eq(policy, "current"))
    return route_end("bad-policy");

  const Scope scope = review_scope(get(request, "caps"));
  if (!scope.land && !scope.send) return route_end("refused");

  if (two_lane) {
    if (library_lane(get(request, "library")) == Lane::Unknown) return route_end("lane-unknown");
  }

  const JsVal& input = get(request, "input");
  // This check comes after the scope check, so a non-Object request, whose caps read Undefined,
  // ends refused rather than bad-input.
  if (!request.is_object() || !input.is_object()) return route_end("bad-input");

  ReviewPlan plan{{}, ReviewMachine::New, input};
  set_key(plan.input, "land", JsVal::boolean(scope.land));
  const JsVal& item = get(request, "item");
  if (is_string_eq(item, "new")) {
    plan.machine = ReviewMachine::New;
  } else if (is_string_eq(item, "process")) {
    plan.machine = ReviewMachine::Process;
  } else if (is_string_eq(item, "version")) {
    plan.machine = ReviewMachine::Version;
    set_key(plan.input, "source", JsVal::ascii("review"));
    set_key(plan.input, "finalize", JsVal::boolean(true));
  } else if (is_string_eq(item, "proposal")) {
    // A proposal replaces the published tip: only a user whose arrivals land may do that.
    if (!scope.land) return route_end("refused");
    plan.machine = ReviewMachine::Version;
    set_key(plan.input, "source", JsVal::ascii("proposal"));
  } else if (is_string_eq(item, "edit")) {
    plan.machine = ReviewMachine::Version;
    set_key(plan.input, "source", JsVal::ascii("edit"));
  } else {
    return route_end("bad-item");
  }
  return plan;
}

Result<JsVal> review_next(Args& a) {
  MORVID_TRY_INTO(Array trace, a.trace());
  ReviewPlan plan = plan_for(a.at(0));
  if (!plan.end.empty())
    return obj({{"done", obj({{"end", JsVal::ascii(plan.end)}})}});
  // Version has no case body; it leaves the switch for the call below.
  switch (plan.machine) {
    case ReviewMachine::New:
      return run_routed<approve, read_approval_input>(std::move(plan.input), std::move(trace));
    case ReviewMachine::Process:
      return run_routed<approve_process, read_approval_input>(std::move(plan.input),
                                                              std::move(trace));
    case ReviewMachine::Version:
      break;
  }
  return run_routed<approve_version, read_version_approval_input>(std::move(plan.input),
                                                                  std::move(trace));
}

}  // namespace morvid
