// Rules of step merging and splicing.
#include <array>

#include "dispatch/rule.hpp"
#include "step_merge/step_merge.hpp"
#include "morvid/rules/codes.hpp"

namespace morvid {

namespace {

// Argument 3 is checked before argument 0 is taken, so a refusal with code::bad_ids leaves the
// arguments as they were.
Result<JsVal> merge_steps_rule(Args& a) {
  const Array* ids = a.at(3).if_array();
  if (!ids) return Refusal::error(code::bad_ids);
  return merge_steps_js(a.take(0), a.at(1), a.at(2), *ids);
}

// Same argument shape and refusal as merge_steps_rule, with the checked array going to
// splice_groups_js.
Result<JsVal> splice_groups_rule(Args& a) {
  const Array* ids = a.at(3).if_array();
  if (!ids) return Refusal::error(code::bad_ids);
  return splice_groups_js(a.take(0), a.at(1), a.at(2), *ids);
}

Result<JsVal> normalize_fragment_step_rule(Args& a) {
  return normalize_fragment_step(a.at(0), a.take(1));
}

Result<JsVal> order_groups_rule(Args& a) {
  return order_groups(a.take(0), a.at(1));
}

Result<JsVal> partition_rule(Args& a) {
  return partition(a.take(0));
}

// The numeric result goes back to the host wrapped as a Number value.
Result<JsVal> place_index_in_group_rule(Args& a) {
  return JsVal::number(place_index_in_group(a.at(0), a.at(1), a.at(2), a.at(3)));
}

// Maps each rule name the host calls to its handler. Entries built with plain_rule name the
// function directly, with no wrapper written in this file.
constexpr std::array kRules = {
    RuleDef{"mergeSteps", merge_steps_rule},
    RuleDef{"spliceGroups", splice_groups_rule},
    RuleDef{"normalizeFragmentStep", normalize_fragment_step_rule},
    RuleDef{"isImportWarning", plain_rule<is_import_warning>},
    RuleDef{"keptIndexFor", plain_rule<kept_index_for>},
    RuleDef{"orderGroupsForSplice", order_groups_rule},
    RuleDef{"partitionFragmentByAnchor", partition_rule},
    RuleDef{"placeIndexInGroup", place_index_in_group_rule},
    RuleDef{"resolveAnchorsByKey", plain_rule<resolve_anchors_by_key>},
    RuleDef{"beforeFramesOf", plain_rule<before_frames_of>},
};

}  // namespace

// Hands out the ten-entry table above as a RuleList.
RuleList step_merge_rules() {
  return kRules;
}

}  // namespace morvid
