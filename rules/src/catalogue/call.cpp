// The engine's entry point: rule name to rule function, over the catalogue's table.
#include "morvid/rules/call.hpp"
#include "morvid/rules/codes.hpp"

#include "catalogue/rule_catalogue.hpp"
#include "dispatch/rule_index.hpp"

namespace morvid {

bool has_rule(std::string_view name) { return find_rule(rule_table(), name) != nullptr; }

Result<JsVal> call(std::string_view name, std::vector<JsVal> args) {
  const RuleDef* rule = find_rule(rule_table(), name);
  if (!rule) return Refusal::error(code::unknown_rule);
  Args a(std::move(args));
  return rule->fn(a);
}

}  // namespace morvid
