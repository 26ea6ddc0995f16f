// The fold-read comparison: the engine's fold of a library's records set beside what the host
// read from disk, lineage by lineage. A shadow check: its result is reported, never used.
#pragma once

#include "morvid/rules/val.hpp"

namespace morvid {

// Folds `records` and compares each disk read (objects of `reads` with a non-empty String
// "lineage_id", the first of each id) with the fold's lineage of that id. With a truthy
// `options`."all", lineages the fold has and no disk read names (neither merged nor
// tombstoned) are reported too. Returns {"lineages": [{"lineage_id", "reason",
// "missing_in_engine", "missing_on_disk", "parents", "seqs"}], "counts" (all twelve codes),
// "agreed", "total"}. Any input gives a result.
JsVal compare_js(const JsVal& records, const JsVal& reads, const JsVal& options);

}  // namespace morvid
