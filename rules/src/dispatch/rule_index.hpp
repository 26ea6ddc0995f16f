// A sorted index of rules, searched by exact name. Generic: it holds whatever lists it is given.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "dispatch/rule.hpp"

namespace morvid {

// Joins the lists into one, sorted by name (byte order of the ASCII names).
std::vector<RuleDef> join_rules(std::span<const RuleList> lists);

// The rule named exactly `name` in a list sorted by join_rules, or null.
const RuleDef* find_rule(std::span<const RuleDef> sorted, std::string_view name);

}  // namespace morvid
