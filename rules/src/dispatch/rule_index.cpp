/*
 * Concatenates the rule lists of all families into one vector ordered by name, and finds a rule in
 * such a vector by binary search on its exact name. find_rule gives correct answers only on a
 * vector in the order join_rules produces.
 */
#include "dispatch/rule_index.hpp"

#include <algorithm>

namespace morvid {

namespace {
// Names outside these lengths cannot be rules.
constexpr std::size_t kMinName = 4;
constexpr std::size_t kMaxName = 31;
}  // namespace

std::vector<RuleDef> join_rules(std::span<const RuleList> lists) {
  std::vector<RuleDef> all;
  for (RuleList l : lists) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end(),
            [](const RuleDef& a, const RuleDef& b) { return a.name < b.name; });
  return all;
}

const RuleDef* find_rule(std::span<const RuleDef> sorted, std::string_view name) {
  // Names shorter than 4 or longer than 31 units are rejected before any search is made.
  if (name.size() < kMinName || name.size() > kMaxName) return nullptr;
  auto it = std::lower_bound(sorted.begin(), sorted.end(), name,
                             [](const RuleDef& d, std::string_view n) { return d.name < n; });
  return it != sorted.end() && it->name == name ? &*it : nullptr;
}

}  // namespace morvid
