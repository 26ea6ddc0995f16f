// Bringing steps from an uploaded file into an SOP document: normalising the fragment's steps,
// merging them in (append, insert at a position, replace), splicing anchor groups one after
// another, and the small helpers the host uses to cut a fragment into anchor groups.
//
// Every operation is pure and accepts any value: a missing or mistyped input falls back to an
// empty list, an empty text, null, 0 or -1. Nothing here refuses.
#pragma once

#include <cstddef>

#include "morvid/rules/val.hpp"

namespace morvid {

// The step shape of a fragment step, keys in this order: "id" (`id` as given), "step_number" 0,
// "instruction", "notes", "image_caption" (Strings else ""), "has_screenshot" (the Bool, else
// whether an image key is truthy), "crop_hint" (an Array or Object, else null),
// "is_section_header" (its truthiness), "annotations" (an Array, else []), then "frame_path",
// "screenshot_b64", "image_b64", "edited_path" when truthy. Everything else is dropped.
JsVal normalize_fragment_step(const JsVal& step, JsVal id);

// The parts of a fragment that a merge reads; each may be any value.
struct FragmentParts {
  const JsVal& steps;
  const JsVal& original_frames;
  const JsVal& frames_dir;
  const JsVal& warnings;
};

struct MergeOutcome {
  JsVal doc;
  double added_count = 0;
  JsVal after_step_number;  // the stored "step_number" as it is, or 0
  bool replaced = false;
};

// Merges a fragment into `doc` (moved in; its other keys keep their order) under `options`
// ("mode" "insert" with "index", "replace", anything else appends). Fragment steps get
// provisional ids U+0000 "mint:" n from `counter`, which runs on. Every step is renumbered
// (section headers null), the frame list keeps exactly the frames some step uses (the later of
// two frames with one path wins, in the earlier one's place), warnings are the document's plus
// the fragment's import warnings without repeats. Linear in the sizes of the document and the
// fragment.
MergeOutcome merge_steps(JsVal doc, const FragmentParts& fragment, const JsVal& options,
                         std::size_t& counter);

// Gives each step at position i whose "id" is a String beginning with U+0000 a copy of ids[i],
// when i is inside `ids`; other steps and positions are left alone.
void with_minted_ids(JsVal& doc, const Array& ids);

// "mergeSteps": {"doc", "addedCount", "afterStepNumber", "replaced"} of one merge with the
// counter at 0 and the provisional ids replaced.
JsVal merge_steps_js(JsVal doc, const JsVal& fragment, const JsVal& options, const Array& ids);

// "spliceGroups": the groups merged in order into one document (one id counter for the call),
// then the ids replaced: {"doc", "addedCount", "placements": [{"anchor", "index", "addedCount",
// "afterStepNumber"}]}. The document moves from merge to merge; it is never copied.
JsVal splice_groups_js(JsVal doc, const JsVal& groups, const JsVal& source, const Array& ids);

// A String that is one of the two warnings an import produces and a merge keeps.
bool is_import_warning(const JsVal& v);

// Null unless `anchor` is a finite Number; else max(0, q - the finite Numbers of `removed`
// below q), with q = max(0, trunc(anchor)).
JsVal kept_index_for(const JsVal& anchor, const JsVal& removed);

// The groups with "keptIndex" and "mode" set: groups with a numeric anchor first, by keptIndex
// then anchor, both descending (stable); then the others, in input order, to be appended.
JsVal order_groups(JsVal groups, const JsVal& removed);

// A fragment cut into anchor groups {"anchor", "steps", "original_frames"}: each step's anchor
// from "stepAnchors" (or "stepFrameIdx" through "frameAnchors"), unset ones filled from their
// neighbours; anchored groups ascending, then the group without anchor.
JsVal partition(JsVal input);

// The first position v of `keys` whose element is truthy, is among `group_keys` (structural
// equality) and whose kept index agrees with `kept_index`; -1 when none or `group_keys` is not a
// non-empty Array.
double place_index_in_group(const JsVal& keys, const JsVal& kept_indices, const JsVal& group_keys,
                            const JsVal& kept_index);

// For each key, max(0, trunc(M[text of key])) when the key is truthy and that entry of the
// Object M is a finite Number, else null.
JsVal resolve_anchors_by_key(const JsVal& keys, const JsVal& anchors);

// The Strings of 1 to 4096 units among the first 2000 elements of the value's "beforeFrames".
JsVal before_frames_of(const JsVal& v);

}  // namespace morvid
