// The rules engine's single entry point.
#pragma once

#include <string_view>
#include <vector>

#include "morvid/rules/result.hpp"
#include "morvid/rules/val.hpp"

namespace morvid {

// Most arguments a rule call may carry; the bridge refuses longer lists before calling.
inline constexpr std::size_t kMaxArgs = 8;

// Runs the rule named `name` (exact, case-sensitive) over `args`. A position beyond the list
// reads as Undefined. Returns the rule's value or a Refusal ("unknown-rule" for a name that is
// no rule, or the first refusal of the rule's argument readers or operation). Never throws for
// bad input; a fault inside a rule (a C++ exception) propagates to the caller, which reports it
// as "panic".
Result<JsVal> call(std::string_view name, std::vector<JsVal> args);

// Whether `name` is a registered rule.
bool has_rule(std::string_view name);

}  // namespace morvid
