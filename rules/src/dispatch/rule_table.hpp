// The dispatcher's table of every registered rule, sorted by name.
#pragma once

#include <vector>

#include "dispatch/rule.hpp"

namespace morvid {

const std::vector<RuleDef>& rule_table();

}  // namespace morvid
