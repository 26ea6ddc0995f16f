// Record texts and a compact picture of a fold view, shared by the fold tests.
#pragma once

#include <string>
#include <vector>

#include "morvid/rules/val.hpp"

namespace morvid::testing {

// A "version" record. `parent` is JSON text ("null", "\"a\"") or empty to leave the field out;
// `more` is extra JSON members of the subject (",\"seq\":2").
std::string ver(const std::string& hash, int lc, const std::string& lineage, const std::string& id,
                const std::string& parent, const std::string& more = "");
// A record of any type; `subject` is JSON text.
std::string rec(const std::string& hash, int lc, const std::string& type, const std::string& subject);
// "[a,b,...]"
std::string list(const std::vector<std::string>& records);

// The fold view reduced to what the fixtures look at, as compact JSON: one member per lineage,
// {"v": [[id, parent, effectiveParent, seq], ...], "cur", "leaves", "pending"} plus
// "placement", "mergedInto", "absorbed", "tombstoned", "branched" when not empty, null or
// false; then "devices", "folders" and "dropped" when not empty, and "maxLc".
std::string sketch(const JsVal& view);

// fold_full's view of `records`, after checking that fold_json writes exactly the text that
// write_exact_json writes for that view (and refuses where it does).
JsVal folded_view(const JsVal& records);

}  // namespace morvid::testing
