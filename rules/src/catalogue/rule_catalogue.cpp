// The joined rule table. A new rule family declares its list here and adds it to `families`.
#include "catalogue/rule_catalogue.hpp"

#include <array>

#include "dispatch/rule_index.hpp"

namespace morvid {

// Each defined in its family's <family>_rules.cpp.
RuleList hash_rules();
RuleList process_rules();
RuleList ident_rules();
RuleList pathlex_rules();
RuleList step_image_rules();
RuleList changelog_rules();
RuleList versions_rules();
RuleList save_guard_rules();
RuleList version_advance_rules();
RuleList edit_save_rules();
RuleList restore_rules();
RuleList reconcile_rules();
RuleList roles_rules();
RuleList library_create_rules();
RuleList holds_rules();
RuleList save_route_rules();
RuleList approve_rules();
RuleList review_route_rules();
RuleList approve_version_rules();
RuleList lineage_merge_rules();
RuleList lineage_plan_rules();
RuleList step_merge_rules();
RuleList fold_rules();
RuleList fold_reads_rules();

const std::vector<RuleDef>& rule_table() {
  // Built once, on the first call, by a function-local static whose initialization C++ makes
  // thread-safe; each family's list function runs only then, and later calls return the same
  // table.
  static const std::vector<RuleDef> table = [] {
    // std::array deduces its element type and size from these initializers, so every family
    // function must return RuleList; a family declared above but left out of this list contributes
    // no rules.
    const std::array families = {
        hash_rules(),          process_rules(),         ident_rules(),
        pathlex_rules(),       step_image_rules(),      changelog_rules(),
        versions_rules(),      save_guard_rules(),      version_advance_rules(),
        edit_save_rules(),     restore_rules(),         reconcile_rules(),
        roles_rules(),         library_create_rules(),  holds_rules(),
        save_route_rules(),    approve_rules(),         review_route_rules(),
        approve_version_rules(), lineage_merge_rules(), lineage_plan_rules(),
        step_merge_rules(),    fold_rules(),            fold_reads_rules(),
    };
    return join_rules(families);
  }();
  // The reference is to a const static, so callers may keep it, or pointers into the table, for
  // the program's lifetime.
  return table;
}

}  // namespace morvid
