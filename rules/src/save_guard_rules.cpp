// Rules of the save guard.
#include <array>

#include "rule.hpp"
#include "save_guard.hpp"

namespace morvid {

namespace {

Result<JsVal> classify_save_rule(Args& a) {
  return classify_save(a.at(0));
}
Result<JsVal> seal_decision_rule(Args& a) {
  return seal_decision(a.at(0), a.at(1));
}
Result<JsVal> chain_from_opened_rule(Args& a) {
  return chain_from_opened(a.at(0));
}
Result<JsVal> overwritten_save_rule(Args& a) {
  return overwritten_save(a.at(0));
}

Result<JsVal> build_fork_fields_rule(Args& a) {
  Result<JsVal> fields = build_fork_fields(a.at(0), a.at(1));
  // Either refusal (the kept-copy marker's or the day's) is reported as one skip; the host then
  // builds the fields with its own code.
  if (!fields.ok()) return Refusal::skip("coerced");
  return fields;
}

Result<JsVal> ancestry_current_rule(Args& a) {
  return JsVal::boolean(ancestry_current(a.at(0)));
}

Result<JsVal> signature_matches_rule(Args& a) {
  return JsVal::boolean(signature_matches(a.at(0), a.at(1)));
}

Result<JsVal> next_edit_sessions_rule(Args& a) {
  return next_edit_sessions(a.at(0), a.at(1));
}

constexpr std::array kRules = {
    RuleDef{"classifySave", classify_save_rule},
    RuleDef{"sealDecision", seal_decision_rule},
    RuleDef{"chainFromOpened", chain_from_opened_rule},
    RuleDef{"overwrittenSave", overwritten_save_rule},
    RuleDef{"buildForkFields", build_fork_fields_rule},
    RuleDef{"ancestryCurrent", ancestry_current_rule},
    RuleDef{"signatureMatches", signature_matches_rule},
    RuleDef{"nextEditSessions", next_edit_sessions_rule},
};

}  // namespace

RuleList save_guard_rules() {
  return kRules;
}

}  // namespace morvid
