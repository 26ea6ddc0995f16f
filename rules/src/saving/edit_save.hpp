// The edit-save machine: a direct save of the user's edits into the open SOP document, after
// making sure that the document on disk is still the one the editor holds. When the file changed
// underneath, the edits go into a forked copy, or the save is refused.
//
// Every ask carries no arguments: the kind alone names the operation, which the host applies to
// the document being saved. The host answers the String "error" when an operation failed.
#pragma once

#include "dispatch/machine.hpp"
#include "morvid/rules/val.hpp"

namespace morvid {

// Whether a save may go ahead for the draft binding: true unless "state" is "draft", and then
// only when its "path" is a non-empty String equal to the opened `path`.
bool draft_binding_holds(const JsVal& binding, const JsVal& path);

// Input {viewOnly, binding, finalize, mayForkVisible}. The end, "end" first, is one of
// {end: "view-only"} (nothing asked), "missing", "unbound", "not-merged",
// {end: "refused", reason, retryable}, "forked", "fork-failed", {end: "saved", finalized} and
// {end: "failed"} (an "error" answer, or a binding that does not hold). A clean save asks
// "open", "is-proposal", "is-held", "merge", "precheck", "kept-marker", "edit-sessions", "seal",
// "baseline"; "still-draft" follows "merge" for a draft binding, "fold-read" and "fold-write"
// precede "kept-marker" when finalising. The save router calls it with its own Io.
JsVal edit_save(const JsVal& input, Io& io);

}  // namespace morvid
