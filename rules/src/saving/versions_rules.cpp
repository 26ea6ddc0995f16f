// Rules over version fields, changelog entries and the host's version list.
#include <array>

#include "dispatch/rule.hpp"
#include "saving/versions.hpp"

namespace morvid {

namespace {

// Needs its own wrapper because local_day returns a Result of text rather than a value:
// MORVID_TRY_INTO passes a date-* refusal straight back to the caller, and only a computed day is
// wrapped as a String.
Result<JsVal> local_day_rule(Args& a) {
  MORVID_TRY_INTO(Units day, local_day(a.at(0), a.at(1)));
  return JsVal::string(std::move(day));
}

// Maps each host rule name to its function, 16 entries. Every rule except localDay goes through
// plain_rule.
constexpr std::array kRules = {
    RuleDef{"localDay", local_day_rule},
    RuleDef{"isUserNote", plain_rule<is_user_note>},
    RuleDef{"orderLineage", plain_rule<order_lineage>},
    RuleDef{"resolveCurrent", plain_rule<resolve_current>},
    RuleDef{"finalizeVersion", plain_rule<finalize_version>},
    RuleDef{"finalizedEntryText", plain_rule<finalized_entry_text>},
    RuleDef{"updateChangelogText", plain_rule<update_changelog_text>},
    RuleDef{"composeHistoryNodes", plain_rule<compose_history_nodes>},
    RuleDef{"healDisplayVersions", plain_rule<heal_display_versions>},
    RuleDef{"attachGeneratedBeside", plain_rule<attach_generated_beside>},
    RuleDef{"buildRevertChangeText", plain_rule<revert_change_text>},
    RuleDef{"attachChangelogToNodes", plain_rule<attach_changelog_to_nodes>},
    RuleDef{"isUnconsumedNewVersion", plain_rule<is_unconsumed_new_version>},
    RuleDef{"canFoldFinalizeIntoSave", plain_rule<can_fold_finalize_into_save>},
    RuleDef{"buildVersionedManifestFields", plain_rule<versioned_fields>},
    RuleDef{"buildVersionCommitChangeText", plain_rule<version_commit_change_text>},
};

}  // namespace

// Hands back the same static table on every call. The rules keep no state between calls.
RuleList versions_rules() {
  return kRules;
}

}  // namespace morvid
