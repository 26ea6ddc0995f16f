// Rules of the reconcile machines.
#include <array>

#include "dispatch/machine.hpp"
#include "dispatch/rule.hpp"
#include "saving/reconcile.hpp"

namespace morvid {

namespace {

// Each of the three reconcile machines is registered twice, once through machine_next and once
// through machine_replay, under its name followed by Next or Replay, giving six rules.
constexpr std::array kRules = {
    RuleDef{"reconcilePlanNext", machine_next<reconcile_plan>},
    RuleDef{"reconcilePlanReplay", machine_replay<reconcile_plan>},
    RuleDef{"reconcileApplyNext", machine_next<reconcile_apply>},
    RuleDef{"reconcileApplyReplay", machine_replay<reconcile_apply>},
    RuleDef{"deleteArchiveNext", machine_next<delete_archive>},
    RuleDef{"deleteArchiveReplay", machine_replay<delete_archive>},
};

}  // namespace

// Returns the fixed table as a RuleList.
RuleList reconcile_rules() {
  return kRules;
}

}  // namespace morvid
