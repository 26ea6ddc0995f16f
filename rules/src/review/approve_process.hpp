// Approval of a held process group: each member SOP is approved on its own through the host,
// then the process record itself is saved into the library. Takes the approval claim on the
// process item.
#pragma once

#include "dispatch/machine.hpp"
#include "morvid/rules/val.hpp"
#include "review/approve.hpp"

namespace morvid {

// The process approval machine. Ends {"end": "already"}, {"end": "saved", "admitted",
// "unfinished"}, {"end": "waiting"} or {"end": "failed", "admitted", "step"} (steps "read-only",
// "member", "save", "write-waiting"). A "process-members" answer that is not an Array stops it
// as diverged, with the claim left to age out. Otherwise the claim it took is released on every
// end.
JsVal approve_process(const ApprovalInput& in, Io& io);

// The Replay end: failed without its "step" (keeping "admitted").
JsVal process_replay_end(JsVal end);

}  // namespace morvid
