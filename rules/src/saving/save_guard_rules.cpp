// Rules of the save guard.
#include <array>

#include "dispatch/rule.hpp"
#include "morvid/rules/codes.hpp"
#include "saving/save_guard.hpp"

namespace morvid {

namespace {

Result<JsVal> build_fork_fields_rule(Args& a) {
  Result<JsVal> fields = build_fork_fields(a.at(0), a.at(1));
  // Either refusal (the kept-copy marker's or the day's) is reported as one skip; the host then
  // builds the fields with its own code.
  if (!fields.ok()) return Refusal::skip(code::coerced);
  return fields;
}

constexpr std::array kRules = {
    RuleDef{"classifySave", plain_rule<classify_save>},
    RuleDef{"sealDecision", plain_rule<seal_decision>},
    RuleDef{"chainFromOpened", plain_rule<chain_from_opened>},
    RuleDef{"overwrittenSave", plain_rule<overwritten_save>},
    RuleDef{"buildForkFields", build_fork_fields_rule},
    RuleDef{"ancestryCurrent", plain_rule<ancestry_current>},
    RuleDef{"signatureMatches", plain_rule<signature_matches>},
    RuleDef{"nextEditSessions", plain_rule<next_edit_sessions>},
};

}  // namespace

RuleList save_guard_rules() {
  return kRules;
}

}  // namespace morvid
