// Approval of a contributor's new SOP: the held draft moves from the waiting area into a shared
// library under a free name, while other devices, through file sync, may be approving or
// discarding the same item. A claim beside the item keeps one device at a time on it, and the
// copy is placed without overwriting anything: copied to a temporary, verified, then linked (or
// renamed) to a name that was free, another name when it turns out taken.
//
// The claim, `already` and `finish` are shared with version approval and discard.
#pragma once

#include <string_view>

#include "dispatch/machine.hpp"
#include "morvid/rules/result.hpp"
#include "morvid/rules/val.hpp"

namespace morvid {

// A claim younger than this (or exactly this old) holds, in milliseconds.
inline constexpr double kClaimLifeMs = 600000;

struct ApprovalInput {
  Units id;
  double now = 0;  // milliseconds since the epoch, finite
  bool land = false, finalize = false, has_trash = false, win32 = false;
};

// args[0] as an approval input: error "bad-input" unless it is an Object with a String "id" and
// a finite Number "now". The Bool fields count only when true; "platform" "win32" is Windows.
// Runs before the trace is read.
Result<ApprovalInput> read_approval_input(Args& a);

// Takes the claim for `op` in at most three passes ("claim-create", and on "EEXIST"
// "claim-read" and "claim-remove"). A live approval claim, or a live claim of the same op,
// blocks: now − at ≤ 10 minutes, so a claim dated in the future blocks too. Any other claim is
// removed. True when the claim was taken.
bool claim_as(std::string_view op, double now, Io& io);

// {"end": end, "step": step}: approval, discard and process approval name the failed check or
// request in "step".
JsVal step_end(std::string_view end, std::string_view step);

// Asks "read-done" (its answer is not used) and gives {"end": "already"}.
JsVal already(Io& io);

struct Finished {
  bool finalized = false;
  bool unfinished = false;
};
// Finalises the landed document in up to four "finish" attempts, sleeping 200, 400, 600 ms
// after a retryable error ("EBUSY", "EPERM", "EACCES", "EAGAIN", "ETXTBSY", "UNKNOWN").
Finished finish(Io& io);

// The document may be approved as `v`: an Object whose "id" equals v (an Object or Array id
// never does), a pending version, not pending publication, without a parent version.
bool is_holdable(const JsVal& doc, const JsVal& v);
// The held file `stem` with document `doc` may be approved under `id`: its own stem, or a sync
// conflict copy of the document's file whose copy token is `id`.
bool holdable_at(const JsVal& stem, const JsVal& doc, const JsVal& id, bool win32);

// The first of stem, stem_01 .. stem_99 that "exists" does not answer true, else stem_ + the
// "mint" answer (diverges unless a String).
Units next_free_stem(UnitsView stem, Io& io);

// The approval machine. Ends {"end": "already"}, {"end": "waiting"}, {"end": "landed",
// "finalized", "unfinished"}, {"end": "failed", "step"} or {"end": "threw", "step"}. The claim it
// took is released on every end but a diverged stop.
JsVal approve(const ApprovalInput& in, Io& io);

// The Replay end: failed and threw without their "step".
JsVal approval_replay_end(JsVal end);

}  // namespace morvid
