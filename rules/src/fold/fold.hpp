// The library fold: a library's record log, in whatever order and state it arrived, turned into
// the view the application shows, the same on every device that holds the same records.
#pragma once

#include <vector>

#include "morvid/rules/val.hpp"

namespace morvid {

struct FoldOut {
  // {"lineages", "devices", "folders", "maxLc", "dropped"}
  JsVal view;
  // Ids of tombstoned versions, in order of first tombstone.
  std::vector<Units> tombstoned_versions;
};

// Folds `records` (any value; only an Array holds records). Records are validated and
// de-duplicated by hash (the first in input order wins), processed in (lc, hash) order, and
// damaged ones are listed under "dropped" with their reason; no input makes it fail.
FoldOut fold_full(const JsVal& records);

// Appends to `out` the exact JSON text (see write_exact_json) of the view fold_full gives for
// `records`, written straight from the fold's tables, and returns true. Returns false, with
// `out` unspecified, when that view has no exact text: a version's device is undefined or not
// exactly writable, a number is -0, or a text holds an unpaired surrogate.
bool fold_json(const JsVal& records, Units& out);

}  // namespace morvid
