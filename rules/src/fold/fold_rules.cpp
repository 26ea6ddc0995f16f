// The fold rule.
#include <array>

#include "dispatch/rule.hpp"
#include "fold/fold.hpp"

namespace morvid {

namespace {

// Parses argument 0 as JSON, runs the full fold and moves the view out of its result.
Result<JsVal> fold_rule(Args& a) {
  MORVID_TRY_INTO(JsVal records, a.json(0));
  return std::move(fold_full(records).view);
}

constexpr std::array kRules = {
    RuleDef{"fold", fold_rule},
};

}  // namespace

RuleList fold_rules() {
  return kRules;
}

}  // namespace morvid
