// Rules over change texts and display numbers.
#include <array>

#include "saving/changelog.hpp"
#include "dispatch/rule.hpp"

namespace morvid {

namespace {

// Reads argument i as JSON and then as a step list; a refusal from either stage becomes the rule's
// result.
Result<std::vector<Step>> read_steps(Args& a, std::size_t i) {
  MORVID_TRY_INTO(JsVal v, a.json(i));
  return steps_of(std::move(v));
}

// A refusal from bump_version, such as one for an Array or Object version, passes through
// unchanged; otherwise the next display number comes back as a String.
Result<JsVal> bump_version_rule(Args& a) {
  MORVID_TRY_INTO(Units next, bump_version(a.at(0), a.at(1)));
  return JsVal::string(std::move(next));
}

// Argument 0 must read as a single step; the answer is a Bool.
Result<JsVal> step_has_real_content_rule(Args& a) {
  MORVID_TRY_INTO(JsVal v, a.json(0));
  MORVID_TRY_INTO(Step s, step_of(std::move(v)));
  return JsVal::boolean(step_has_real_content(s));
}

// The parent list is argument 0 and the current list is argument 1; whichever read fails first
// ends the rule.
Result<JsVal> has_diverged_rule(Args& a) {
  MORVID_TRY_INTO(std::vector<Step> parent, read_steps(a, 0));
  MORVID_TRY_INTO(std::vector<Step> steps, read_steps(a, 1));
  return JsVal::boolean(has_diverged_from_parent(parent, steps));
}

Result<JsVal> anchor_text_rule(Args& a) {
  MORVID_TRY_INTO(std::vector<Step> olds, read_steps(a, 0));
  MORVID_TRY_INTO(std::vector<Step> news, read_steps(a, 1));
  return JsVal::string(render_change_anchor_text(olds, news));
}

Result<JsVal> revision_text_rule(Args& a) {
  MORVID_TRY_INTO(std::vector<Step> olds, read_steps(a, 0));
  MORVID_TRY_INTO(std::vector<Step> news, read_steps(a, 1));
  return JsVal::string(build_revision_change_text(olds, news));
}

Result<JsVal> describe_rule(Args& a) {
  MORVID_TRY_INTO(std::vector<Step> olds, read_steps(a, 0));
  MORVID_TRY_INTO(std::vector<Step> news, read_steps(a, 1));
  // The third argument carries the title and overview options; title_opts reads it straight from
  // the host value, not through the JSON reader.
  return JsVal::string(describe(olds, news, title_opts(a.at(2))));
}

Result<JsVal> structural_changelog_rule(Args& a) {
  MORVID_TRY_INTO(std::vector<Step> olds, read_steps(a, 0));
  MORVID_TRY_INTO(std::vector<Step> news, read_steps(a, 1));
  return generate_structural_changelog(olds, news, title_opts(a.at(2)));
}

// Each entry binds the name the host calls to the function that handles it; the names are the
// lookup keys, so renaming one changes what callers must send.
constexpr std::array kRules = {
    RuleDef{"bumpVersion", bump_version_rule},
    RuleDef{"stepHasRealContent", step_has_real_content_rule},
    RuleDef{"hasDivergedFromParent", has_diverged_rule},
    RuleDef{"renderChangeAnchorText", anchor_text_rule},
    RuleDef{"buildRevisionChangeText", revision_text_rule},
    RuleDef{"describeStructuralChange", describe_rule},
    RuleDef{"generateStructuralChangelog", structural_changelog_rule},
};

}  // namespace

RuleList changelog_rules() {
  return kRules;
}

}  // namespace morvid
