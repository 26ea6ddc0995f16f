// Merging two lineages of one SOP and undoing a merge: the chain order of version nodes, the
// interleaved chain, the display numbers of the absorbed versions, the merged changelog, the
// merge layers of a keeper and the split of an unmerge.
//
// Every operation is pure and accepts any value; a value of the wrong kind counts as absent or
// empty. Failures that people read are result Objects {"ok": false, ["reason",] "error"}; only
// the two changelog operations refuse, with the date-* code of local_day.
#pragma once

#include <string_view>
#include <vector>

#include "morvid/rules/result.hpp"
#include "morvid/rules/val.hpp"

namespace morvid {

// A truthy Object whose "id" is a safe token of at most 64 units. Other elements of a node list
// are ignored.
bool valid_node(const JsVal& node);

// Stable sort of nodes (pointers into the caller's list) into chain order: "created_at"
// ascending by UTF-16 code units (a non-String counts as ""), then "id" descending by code units
// ("b" before "a", "a9" before "a10"; a missing id counts as ""), as the host's stable
// Array.prototype.sort orders them.
void sort_chain(std::vector<const JsVal*>& nodes);

// Normalised edges {"version_id", "parent_version_id" (Null for Undefined), "seq"} in input
// order; [] for a non-Array; Null when any element is not an Object with a whole "seq" >= 1, a
// safe-token "version_id" and a "parent_version_id" that is Undefined, Null or a safe token.
JsVal edges_of(const JsVal& edges);

// One version of a merged chain: pointers into the caller's node list (which must outlive it).
struct InterleavedNode {
  const JsVal* node;
  const JsVal* prior;       // "prior_lineage_id" kept from an earlier merge (Null counts), else "lineage_id"
  const JsVal* pre_parent;  // "pre_merge_parent_version_id", else "parent_version_id", else Null
};

// The order interleave_lineages gives, without building its result: the valid nodes in chain
// order (the new parent of each is the one before it, its new seq its position from 1). On
// failure `order` is empty and `error` holds the message.
struct Interleaved {
  std::vector<InterleavedNode> order;
  std::u16string_view error;
};
Interleaved interleave_order(const JsVal& nodes);

// The valid nodes of both lineages in chain order, each as the merge stamps it: {"id", "path",
// "origin_lineage_id", "isTip", "new_lineage_id" (a copy of `new_lineage_id`),
// "new_parent_version_id" (the previous node's id, Null first), "new_version_seq" (from 1),
// "prior_lineage_id" (kept from an earlier merge, else "lineage_id"; a Null counts as kept),
// "pre_merge_parent_version_id" (kept, else "parent_version_id", else Null)}. Absent "path",
// "lineage_id" and "isTip" stay as keys holding Undefined.
// Result {"ok": true, "ordered", "tipId"}; {"ok": false, "error"} with "No versions to merge."
// when no node is valid, or "Duplicate version id across the two lineages." when two valid
// nodes share an id. Linear apart from the sort.
JsVal interleave_lineages(const JsVal& nodes, const JsVal& new_lineage_id);

// Renumbering entries {"version_id", "from", "to"} for the absorbed run at the end of the merged
// rows (rows {"ver", "origin", "id"}; the run is the longest tail whose "origin" is === the last
// row's). Absorbed numbers continue after the keeper's largest major; several versions may get
// the same number. Only changed numbers are listed; [] for fewer than two rows, a non-Array or a
// run covering every row.
JsVal plan_merge_renumber(const JsVal& rows);

// The merged changelog of parts {"keeper", "other", "renumbered", "tip", "otherTitle"}: keeper
// then other entries (Objects only), renumbered, de-duplicated by "version_id" (first stays),
// the tip's entry marked as the merge (or a new merge entry dated local_day("updated_at",
// offset)), stably sorted by "date". Refuses with local_day's code, only when a new entry is
// needed.
Result<JsVal> build_merged_changelog(const JsVal& parts, const JsVal& offset);

// The keeper's merge layers: when the manifest's "merge_layers" is a non-empty Array, the
// positions (Numbers from 0) of its truthy layers with a safe-token "consumed_lineage_id";
// otherwise one layer derived from the first valid node whose "prior_lineage_id" is a safe token
// other than `keeper_lineage_id` ({"seq": 1, "consumed_lineage_id", "consumed_title": "",
// "pre_merge_changelog": null}), or [].
JsVal normalize_merge_layers(const JsVal& manifest, const JsVal& nodes,
                             const JsVal& keeper_lineage_id);

// The split of one merge layer: the popped nodes (whose "prior_lineage_id" is the target: the
// String `target`, else the last layer's lineage) and the keeper nodes (all other valid nodes),
// each group in chain order and re-chained from 1. Result {"ok": true, "poppedGroup",
// "keeperGroup" (each {"lineageId", "tipId", "nodes"}), "noLayersRemain", "targetLineageId"}, or
// a failure, checked in this order: "empty", "not-merged", "post-merge-versions", an incomplete
// layer (no reason), "no-such-layer", "layer-empty", "keeper-empty".
JsVal plan_unmerge_layer(const JsVal& nodes, const JsVal& layers, const JsVal& keeper_lineage_id,
                         const JsVal& target);

// The keeper's changelog after an unmerge, from parts {"keeperOrigin", "survivingLayers",
// "keeperTipNode", "versionById"}: "keeperOrigin" as given when no layer with a
// "consumed_changelog" Array survives; otherwise the entries of the keeper and the surviving
// layers de-duplicated by key, the tip's entry marked as the merge (or a new one dated
// local_day("created_at", offset)), display numbers from "versionById" read as a JavaScript
// Map, stably sorted by "date". Refuses with local_day's code, only when a new entry is needed.
Result<JsVal> rebuild_merged_changelog(const JsVal& parts, const JsVal& offset);

}  // namespace morvid
