// Review routing: an item arriving for review (a new SOP, a process, a version, a proposal or a
// held edit) goes to the approval machine that fits it, with an input saying whether the user's
// arrivals land directly or only wait for review. The router asks nothing itself; it recomputes
// the route on every call and runs the chosen machine over the trace.
#pragma once

#include <string_view>

#include "dispatch/rule.hpp"
#include "morvid/rules/result.hpp"
#include "morvid/rules/val.hpp"

namespace morvid {

enum class ReviewMachine : std::uint8_t { New, Process, Version };

// Where a review request goes: a routing end (`end` non-empty: "bad-policy", "refused",
// "lane-unknown", "bad-input" or "bad-item"), or a machine with the input built for it.
struct ReviewPlan {
  std::string_view end;
  ReviewMachine machine = ReviewMachine::New;
  JsVal input;
};

// Routes a review request {policy, library, caps, input, item}. Checks in order: the policy,
// the review scope (neither lands nor sends: "refused"), with two lanes the user's lane, the
// input, the item; then a proposal from a user whose arrivals do not land is "refused" (a
// proposal publishes over the tip). The input is copied with "land" set, and for versions,
// proposals and edits "source" (and "finalize" for versions) set in place.
ReviewPlan plan_for(const JsVal& request);

// The "reviewNext" rule: the trace (error "bad-trace"), then the route as {done: {end}}, or the
// chosen machine's input reader (its refusal) and its "Next" result over the trace.
Result<JsVal> review_next(Args& a);

}  // namespace morvid
