// Effective parents, leaves and the connected/pending walk of one lineage.
#pragma once

#include "fold/fold_tables.hpp"

namespace morvid::fold {

// Settles the lineage at `at` over its entries as they stand after merges, overrides and splits:
// - the effective parent of each live entry (entries whose id is not a tombstoned version):
//   the parent, skipping tombstoned versions found among the lineage's entries; absent when
//   the parent is absent, a skipped version is not an entry or has no parent; on a cycle of
//   tombstoned versions, the text reached after entry count plus 1 steps. Stored on the
//   version (a version several lineages list keeps the last lineage's value), while this
//   lineage's own walk uses the values it computed;
// - leaves (live entries no live entry names as its non-empty effective parent), sorted by
//   seq descending, lc descending, hash ascending;
// - pending leaves (their chain leaves the live entries or loops), current (the first other
//   leaf) and branched (more than one other leaf).
// `line.tombstoned` must already be set. Linear in the entries apart from the leaf sort.
void settle_lineage(Tables& t, std::uint32_t at);

}  // namespace morvid::fold
