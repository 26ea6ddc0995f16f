// The joined rule table. A new rule family adds its list here.
#include <algorithm>
#include <array>
#include <vector>

#include "dispatch/rule_table.hpp"

namespace morvid {

const std::vector<RuleDef>& rule_table() {
  // This is a function-local static, built on the first call and shared by every later one, so
  // pointers that find_rule returns into it stay valid for the rest of the program.
  static const std::vector<RuleDef> table = [] {
    const std::array families = {
        hash_rules(),
        changelog_rules(),
        versions_rules(),
        save_guard_rules(),
        version_advance_rules(),
        edit_save_rules(),
        restore_rules(),
        reconcile_rules(),
        roles_rules(),
        library_create_rules(),
        lineage_merge_rules(),
        merge_rules(),
        lineage_plan_rules(),
        holds_rules(),
        save_rules(),
        approve_rules(),
        review_route_rules(),
        approve_version_rules(),
        process_rules(),
        ident_rules(),
        pathlex_rules(),
        fold_rules(),
        fold_reads_rules(),
        stepimage_rules(),
    };
    // Each family's list is appended in the order given above, and only then sorted.
    std::vector<RuleDef> all;
    for (RuleList f : families) all.insert(all.end(), f.begin(), f.end());
    // This is the same name order that find_rule searches with. std::sort keeps no fixed order
    // among equal names.
    std::sort(all.begin(), all.end(),
              [](const RuleDef& a, const RuleDef& b) { return a.name < b.name; });
    return all;
  }();
  return table;
}

}  // namespace morvid
