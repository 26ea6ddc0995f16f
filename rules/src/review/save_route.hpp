// The save router: every press of the save button decides, from the document's channel, the
// library's write policy, the user's lane and capabilities, whether the edits are written
// directly (the edit-save machine), held for review (the version holds) or not saved, and then
// runs the machine for that way through the same Io.
#pragma once

#include <optional>

#include "dispatch/machine.hpp"
#include "morvid/rules/val.hpp"
#include "review/roles.hpp"

namespace morvid {

// The request's "channel" when it is a String (the empty one too), else "document-save".
Units channel_of(const JsVal& request);

// The write-route decision for the request; none when "policy" is neither absent, Null,
// "current" nor "two-lane" (the save then diverges without a request).
std::optional<WriteRoute> route_of(const JsVal& request);

// The direct save's input: exactly "binding" (as given), "finalize" (its truthiness) and
// "mayForkVisible" (only when "caps"."can"."publish" is the Bool true), in this order.
JsVal edit_save_input(const JsVal& request);

// The held version's input: the entries of "version" (none when not an Object), in their order,
// with "kind": "incremental" appended when no entry has the key "kind".
JsVal held_version_input(const JsVal& request);

// Ends {"end": "refused", "verdict"}, {"end": "failed", "why": "proposal"}, {"end":
// "lane-unknown"}, {"end": "in-review", "id"}, {"end": "failed", "why", "route": "review"}, or
// the edit-save end unchanged. The hold's and the edit-save's stops are the save's.
JsVal save(const JsVal& request, Io& io);

}  // namespace morvid
