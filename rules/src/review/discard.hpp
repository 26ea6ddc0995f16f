// Discarding a held SOP: the waiting item is thrown away instead of approved, under the same
// claim as approval, so that a discard and an approval of one item never run at once.
#pragma once

#include "dispatch/machine.hpp"
#include "morvid/rules/val.hpp"
#include "review/approve.hpp"

namespace morvid {

// The discard machine. Ends {"end": "already"}, {"end": "discarded"}, {"end": "failed", "step"}
// (steps "not-held", "not-yours", "rename-aside", "trash") or {"end": "threw", "step":
// "clear-markers"}. The held file is moved aside and deleted only while "still-mine" holds
// before and after the move; a claim lost in between puts it back. The claim it took is
// released on every end but a diverged stop.
JsVal discard(const ApprovalInput& in, Io& io);

}  // namespace morvid
