// Restore and delete-prior: the machines that bring an earlier version of a lineage back as a
// new tip, and that remove a version other than the tip after relinking its children.
//
// An answer is ok when it is exactly the String "ok". Both machines check their input before
// asking anything; after that each failed check ends with the reason of its step, and only a
// failed "apply" of restore is followed by clean-up asks.
#pragma once

#include <optional>

#include "dispatch/machine.hpp"
#include "morvid/rules/val.hpp"

namespace morvid {

// Input {tip, versionId, kind, label}. Ends {end: "restored", id, version, change, consumed,
// genesis}, {end: "failed", why} and {end: "threw", at}. A "versionId" that is not a safe token
// fails "invalid-id" before any request, so no unchecked id reaches the host's resolve. A
// refusal of bump_version diverges.
JsVal restore(const JsVal& input, Io& io);

// Input {versionId, tipId, bin}. Ends {end: "deleted", deleted, relinked}, {end: "failed", why}
// and {end: "threw", at: "lineage"}. Children relinked before a later failure stay relinked.
JsVal delete_prior(const JsVal& input, Io& io);

// The input's "kind" when it is "incremental", "replacement" or "revert"; otherwise "revert".
JsVal kind_of(const JsVal& input);

// The input's "label" trimmed, when it is a String not empty after trimming.
std::optional<Units> given_label(const JsVal& input);

}  // namespace morvid
