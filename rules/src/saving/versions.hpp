// Version history of an SOP: the fields of a new version, the local calendar day of changelog
// entries, the current version among candidates, lineage order, the host's version list
// (composition, changelog attachment, display-number repair) and the small restore and commit
// texts.
//
// Every operation is pure and accepts any value: a value of the wrong kind counts as absent,
// empty or falsy. Only local_day and versioned_fields refuse, with the date-* codes.
#pragma once

#include <string_view>

#include "morvid/rules/result.hpp"
#include "morvid/rules/val.hpp"
#include "value/val_ops.hpp"

namespace morvid {

// The local calendar day "YYYY-MM-DD" of a UTC time text at an offset in minutes (positive west
// of Greenwich). Undefined, Null and "" give ""; a 10-unit day text is returned as it is.
// Refusals (codes): "date-value" not a String; "date-format" neither YYYY-MM-DDTHH:MM:SSZ nor
// YYYY-MM-DDTHH:MM:SS.mmmZ; "date-edge" a field out of range (proleptic Gregorian); "date-offset"
// the offset is not a finite Number; "date-range" the local year lies outside 1000 to 9999.
Result<Units> local_day(const JsVal& time, const JsVal& offset);

// An Object whose "edited_by_user" is true and whose "change" is a non-blank String.
bool is_user_note(const JsVal& entry);

// Ids of lineage nodes sorted stably by "seq", then "created", then "id"; null for absent ids.
JsVal order_lineage(const JsVal& nodes);

// { tip, leaves, contenders, altVersionExists } of one lineage's candidate nodes.
JsVal resolve_current(const JsVal& candidates);

// The manifest fields of a new version made from input.tipManifest, with its changelog entry
// and, when input.priorHistory is an Array, the version history. Refuses with the code of
// local_day when a needed day cannot be computed; no partial fields.
Result<JsVal> versioned_fields(const JsVal& input, const JsVal& offsets);

// { version_pending: false } while input.tipManifest is pending, else null.
JsVal finalize_version(const JsVal& input);

// The text to keep when a version is finalized with a label.
Units finalized_entry_text(const JsVal& entry, const JsVal& label);

// Rewrites the changelog and version-history entries of one version; null when none matched.
JsVal update_changelog_text(const JsVal& input);
JsVal attach_generated_beside(const JsVal& input);

// The host's version list with the manifest's version-history records filled in.
JsVal compose_history_nodes(const JsVal& nodes, const JsVal& records);
// The host's version list with each node's changelog entry attached.
JsVal attach_changelog_to_nodes(const JsVal& nodes, const JsVal& entries);
// The host's version list with display numbers recomputed from the parents'.
JsVal heal_display_versions(const JsVal& nodes);

// "Restored from v<version>" or "Restored an earlier version".
Units revert_change_text(const JsVal& v);
// "Started v<label> from a blank document" for "scratch", else "Updated to v<label>" ("a new
// version" without a label).
Units version_commit_change_text(const JsVal& kind, const JsVal& label);

// Whether a new version's content still equals the content it was made from.
bool is_unconsumed_new_version(const JsVal& a, const JsVal& b);

// A pending version without a valid parent id: the save may finalize it.
bool can_fold_finalize_into_save(const JsVal& manifest);

}  // namespace morvid
