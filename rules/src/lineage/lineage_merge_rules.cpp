// Rules of lineage merging: the chain, the renumbering, the merged changelogs and the layers.
#include <array>

#include "dispatch/rule.hpp"
#include "lineage/lineage_merge.hpp"

namespace morvid {

namespace {

// A day the changelog cannot compute is declined, so the host builds the changelog itself.
Result<JsVal> as_skip(Result<JsVal> r) {
  if (r.ok()) return r;
  return r.refusal().as_skip();
}

Result<JsVal> build_merged_changelog_rule(Args& a) {
  return as_skip(build_merged_changelog(a.at(0), a.at(1)));
}

Result<JsVal> rebuild_merged_changelog_rule(Args& a) {
  return as_skip(rebuild_merged_changelog(a.at(0), a.at(1)));
}

constexpr std::array kRules = {
    RuleDef{"edgesOf", plain_rule<edges_of>},
    RuleDef{"interleaveLineages", plain_rule<interleave_lineages>},
    RuleDef{"planMergeRenumber", plain_rule<plan_merge_renumber>},
    RuleDef{"buildMergedChangelog", build_merged_changelog_rule},
    RuleDef{"normalizeMergeLayers", plain_rule<normalize_merge_layers>},
    RuleDef{"planUnmergeLayer", plain_rule<plan_unmerge_layer>},
    RuleDef{"rebuildMergedChangelogFromParts", rebuild_merged_changelog_rule},
};

}  // namespace

RuleList lineage_merge_rules() {
  return kRules;
}

}  // namespace morvid
