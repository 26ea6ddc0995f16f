// The fold-read comparison rule.
#include <array>

#include "dispatch/rule.hpp"
#include "fold/fold_reads.hpp"

namespace morvid {

namespace {

// Arguments 0 and 1 are parsed as JSON, and a parse failure returns its error at once. Argument 2
// is passed on as it is.
Result<JsVal> fold_reads_compare_rule(Args& a) {
  MORVID_TRY_INTO(JsVal records, a.json(0));
  MORVID_TRY_INTO(JsVal reads, a.json(1));
  return compare_js(records, reads, a.at(2));
}

constexpr std::array kRules = {
    RuleDef{"foldReadsCompare", fold_reads_compare_rule},
};

}  // namespace

RuleList fold_reads_rules() {
  return kRules;
}

}  // namespace morvid
