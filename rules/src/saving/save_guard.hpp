// The save guard: decisions that keep a save from silently destroying another computer's work
// on a shared document, and that notice afterwards when another save destroyed ours.
//
// Every decision accepts any value in any key (a missing or wrongly typed value reads as
// Undefined or falsy) and never fails, except build_fork_fields.
#pragma once

#include "morvid/rules/result.hpp"
#include "morvid/rules/val.hpp"

namespace morvid {

// Break marker in an edit-session chain, and the most entries a chain keeps.
inline constexpr char16_t kChainBreak[] = u"?";
inline constexpr std::size_t kChainMax = 64;

// Both truthy, with strictly equal "mtimeMs" and strictly equal "size".
bool signature_matches(const JsVal& baseline, const JsVal& signature);

// { verdict, reason } (plus "manifest" for "benign" and "diverged") of the file on disk against
// the baseline: input { baseline, signature, pkgPath, manifest }.
JsVal classify_save(const JsVal& input);

// { action: "seal" | "fork" | "refuse", reason, retryable? } from the verdict part and the
// situation { materialized, canFork }.
JsVal seal_decision(const JsVal& verdict, const JsVal& situation);

// { lost, reason }: whether the document on disk replaced our save without building on it;
// input { baseline, working, disk }.
JsVal overwritten_save(const JsVal& input);

// The document is an Object whose chain is an Array and whose "edit_sessions_at" is strictly
// equal to its String "updated_at".
bool ancestry_current(const JsVal& doc);

// The chain a new editing session starts with: the opened chain, with a break marker appended
// when that chain is not current (and does not already end with one).
JsVal chain_from_opened(const JsVal& doc);

// The chain to write with a save: `stamp` appended unless it repeats the last entry, trimmed to
// the last 64 entries without forgetting a dropped break marker.
JsVal next_edit_sessions(const JsVal& chain, const JsVal& stamp);

// The identity, parentage and history fields of a forked copy. Refuses with the kept-copy
// marker's refusal ("coerced") or the local day's ("date-*").
Result<JsVal> build_fork_fields(const JsVal& input, const JsVal& offset);

}  // namespace morvid
