// The catalogue: every rule family's list joined into the one table that `call` searches.
#pragma once

#include <vector>

#include "dispatch/rule.hpp"

namespace morvid {

// Every registered rule, sorted by name.
const std::vector<RuleDef>& rule_table();

}  // namespace morvid
