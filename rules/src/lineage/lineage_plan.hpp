// Step machines of lineage surgery on the user's files: merge (one lineage absorbs another),
// unmerge (one merge layer undone), extract (one version copied out as the start of a new SOP)
// and split (extract, then delete that version from its lineage).
//
// Each asks the host for every file operation and returns its end object: {"end": "merged",
// "tip", "count", "archived", "renumbered"}, {"end": "unmerged", "popped", "poppedTip",
// "remaining"}, {"end": "extracted", "id"}, {"end": "split", "extracted", "removed"},
// {"end": "failed", "why"} or {"end": "threw", "at": the request whose answer failed}. Every check
// of the input and of the reads ends before the first request that changes a file.
#pragma once

#include "dispatch/machine.hpp"

namespace morvid {

// Asks "dest-real" ("escaped" fails "escaped", anything else not "ok" fails "dest"), "src-read"
// (fails "no-manifest"), "name" (fails "name-exists"), "mint" (the new SOP's id: "error" or an
// answer that is not a safe token of at most 64 units ends threw at "mint", before anything is
// copied), then "copy", "stamp" with the new id and "publish"; the first of these three that is
// not "ok" asks "drop-temp" and fails "extract". The input is not read.
JsVal extract_steps(Io& io);
// The rule form of extract_steps (the input is ignored).
JsVal extract_machine(const JsVal& input, Io& io);

// input {"version": the id to split off, "tip": the current tip's manifest}. Fails "bad-id" for
// a version that is not a safe token, "current" for the tip's own id, before any request; then
// asks "root-real" ("root"), "resolve" with the version ("unsafe"), "materialized" (true, else
// "syncing"), runs extract_steps (whose failure or throw is the split's), and asks
// "delete-version" with the version: "ok" ends split, "error" ends threw (no rollback: the host
// failed partway), anything else asks "rollback" and fails "delete".
JsVal split(const JsVal& input, Io& io);

// input {"keeper": {"lineage_id", "tip" (its manifest), "origin"}, "other": {"lineage_id",
// "stacked"}, "minter"}. Fails "keeper-lineage" / "other-lineage" for ids that are not safe
// tokens and "same" for equal ones, before any request. Asks "read-keeper" and "read-other"
// (threw at the read that failed; "syncing" when either is), takes every node of a read as a node
// of that lineage, and fails "other-stack" when the other lineage was merged before (a node's
// "prior_lineage_id" present, Null included, and not its lineage; or "stacked" true),
// "interleave" when the nodes cannot be interleaved and "order" when the newest node is not
// marked "isTip". Then asks "root-real" ("root"), archives into the keeper every node but the
// new tip that is the other lineage's or the keeper's old tip ("archive", or threw at an archive
// step), asks "stamp" for every node in chain order ({"id", "lineage_id", "parent", "seq",
// "prior", "pre_parent", "clear" (false for the tip only), and "version" when the node is
// renumbered}), "history", "derive-origin" (when the keeper had layers and no origin record;
// "error" throws), "mint-record" (when "minter" is true), "stamp-tip" with {"layers", "record"},
// "unlink-visible" with the lineage whose visible file goes, and "drop-archive".
JsVal merge(const JsVal& input, Io& io);

// input {"tip": the current tip's manifest ("id", "merge_layers"), "target": the absorbed lineage
// to pop, the last layer's when not a String}. Asks "read" (threw at "read"; "syncing"), fails
// "plan" when the read's "lineage" is not a safe token or the layer cannot be planned; then asks
// "root-real" ("root"), "dest-real" ("escaped", "dest"), fails "no-current" when the tip is in
// neither group, asks "derive" for the keeper and each staying layer ("array", else "legacy") and
// for the popped lineage (only noted). The popped group is copied out of the archive and stamped
// node by node ("archive", "link", "copy", "name-exists"; threw at "stamp"), then "history" for
// it; the keeper group is re-stamped the same way and "history" asked for it; finally "unlink"
// for every copy, in order, and "drop-dir".
JsVal unmerge(const JsVal& input, Io& io);

}  // namespace morvid
