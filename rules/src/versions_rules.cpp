// Rules over version fields, changelog entries and the host's version list.
#include <array>

#include "rule.hpp"
#include "versions.hpp"

namespace morvid {

namespace {

// A refusal from local_day is passed straight back; only a success is wrapped as a String.
Result<JsVal> local_day_rule(Args& a) {
  MORVID_TRY_INTO(Units day, local_day(a.at(0), a.at(1)));
  return JsVal::string(std::move(day));
}

// The predicate rules wrap a plain bool with JsVal::boolean, so they never refuse.
Result<JsVal> is_user_note_rule(Args& a) {
  return JsVal::boolean(is_user_note(a.at(0)));
}
// These adapters hand their arguments to the helper unread and return its result as the rule's
// result.
Result<JsVal> order_lineage_rule(Args& a) {
  return order_lineage(a.at(0));
}
Result<JsVal> resolve_current_rule(Args& a) {
  return resolve_current(a.at(0));
}
Result<JsVal> finalize_version_rule(Args& a) {
  return finalize_version(a.at(0));
}

// Text helpers are wrapped as Strings.
Result<JsVal> finalized_entry_text_rule(Args& a) {
  return JsVal::string(finalized_entry_text(a.at(0), a.at(1)));
}

Result<JsVal> update_changelog_text_rule(Args& a) {
  return update_changelog_text(a.at(0));
}

// Two-argument helpers take arguments 0 and 1 in that order.
Result<JsVal> compose_history_nodes_rule(Args& a) {
  return compose_history_nodes(a.at(0), a.at(1));
}

Result<JsVal> heal_display_versions_rule(Args& a) {
  return heal_display_versions(a.at(0));
}
Result<JsVal> attach_generated_beside_rule(Args& a) {
  return attach_generated_beside(a.at(0));
}

Result<JsVal> revert_change_text_rule(Args& a) {
  return JsVal::string(revert_change_text(a.at(0)));
}

Result<JsVal> attach_changelog_to_nodes_rule(Args& a) {
  return attach_changelog_to_nodes(a.at(0), a.at(1));
}

Result<JsVal> is_unconsumed_new_version_rule(Args& a) {
  return JsVal::boolean(is_unconsumed_new_version(a.at(0), a.at(1)));
}

Result<JsVal> can_fold_finalize_rule(Args& a) {
  return JsVal::boolean(can_fold_finalize_into_save(a.at(0)));
}

Result<JsVal> versioned_fields_rule(Args& a) {
  return versioned_fields(a.at(0), a.at(1));
}

Result<JsVal> version_commit_text_rule(Args& a) {
  return JsVal::string(version_commit_change_text(a.at(0), a.at(1)));
}

// Some host names differ from the helpers they run; for example buildRevertChangeText runs
// revert_change_text and canFoldFinalizeIntoSave runs can_fold_finalize_into_save. Callers send
// the name, so renaming an entry changes what they must call.
constexpr std::array kRules = {
    RuleDef{"localDay", local_day_rule},
    RuleDef{"isUserNote", is_user_note_rule},
    RuleDef{"orderLineage", order_lineage_rule},
    RuleDef{"resolveCurrent", resolve_current_rule},
    RuleDef{"finalizeVersion", finalize_version_rule},
    RuleDef{"finalizedEntryText", finalized_entry_text_rule},
    RuleDef{"updateChangelogText", update_changelog_text_rule},
    RuleDef{"composeHistoryNodes", compose_history_nodes_rule},
    RuleDef{"healDisplayVersions", heal_display_versions_rule},
    RuleDef{"attachGeneratedBeside", attach_generated_beside_rule},
    RuleDef{"buildRevertChangeText", revert_change_text_rule},
    RuleDef{"attachChangelogToNodes", attach_changelog_to_nodes_rule},
    RuleDef{"isUnconsumedNewVersion", is_unconsumed_new_version_rule},
    RuleDef{"canFoldFinalizeIntoSave", can_fold_finalize_rule},
    RuleDef{"buildVersionedManifestFields", versioned_fields_rule},
    RuleDef{"buildVersionCommitChangeText", version_commit_text_rule},
};

}  // namespace

RuleList versions_rules() {
  return kRules;
}

}  // namespace morvid
