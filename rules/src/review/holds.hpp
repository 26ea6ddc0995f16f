// Version holds: a draft of an SOP's next version, or of an edit of its current version, written
// beside the lineage's tip without touching it, to wait for approval.
//
// The engine computes the draft's number, change text and version fields and hands them to the
// host in one "seal-held" request, the only write; a failure before it has written nothing.
#pragma once

#include "dispatch/machine.hpp"
#include "morvid/rules/val.hpp"

namespace morvid {

// The parent record of a draft made from `source` with the tip's content hash `tip_sha`:
// {"parent_content_sha256": tip_sha, "parent_updated_at": source's "updated_at" when a String,
// else Null}.
JsVal made_from(const JsVal& tip_sha, const JsVal& source);

// Input {origin, kind, restoredFrom, now, changeText, author, offsets}, any value (a non-Object
// has no keys). Checks origin, kind, restoredFrom and now, in this order, before any request.
// Ends {"end": "held", "id"} or {"end": "failed", "why"}; a "mint-id" answer that is not an
// identifier, or a version number or version fields that cannot be computed, diverge.
JsVal hold_version(const JsVal& input, Io& io);

// Input {opened}: the version the user has open when it is an Object with an identifier "id",
// else the tip. Same ends as hold_version.
JsVal hold_edit(const JsVal& input, Io& io);

// The Replay end of both holds: a failed end without its "why".
JsVal hold_replay_end(JsVal end);

}  // namespace morvid
