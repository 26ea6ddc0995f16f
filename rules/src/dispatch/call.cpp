// Dispatch: rule name to rule function.
#include "morvid/rules/call.hpp"
#include "morvid/rules/codes.hpp"

#include <algorithm>

#include "dispatch/rule_table.hpp"

namespace morvid {

namespace {

// Names outside these lengths cannot be rules.
constexpr std::size_t kMinName = 4;
constexpr std::size_t kMaxName = 31;

const RuleDef* lookup(std::string_view name) {
  // Checked before rule_table(), so a name of 3 or 32 characters returns null without building or
  // searching the table.
  if (name.size() < kMinName || name.size() > kMaxName) return nullptr;
  const auto& table = rule_table();
  // Binary search: the table must be sorted ascending by name under this same comparison.
  auto it = std::lower_bound(table.begin(), table.end(), name,
                             [](const RuleDef& d, std::string_view n) { return d.name < n; });
  // A missing name lands on its insertion point: "abcd" against a table holding "abce" stops at
  // "abce", and this equality check then yields null.
  return it != table.end() && it->name == name ? &*it : nullptr;
}

}  // namespace

bool has_rule(std::string_view name) { return lookup(name) != nullptr; }

Result<JsVal> call(std::string_view name, std::vector<JsVal> args) {
  const RuleDef* rule = lookup(name);
  if (!rule) return Refusal::error(code::unknown_rule);
  Args a(std::move(args));
  return rule->fn(a);
}

}  // namespace morvid
