// Rules of the lineage-surgery machines.
#include <array>

#include "dispatch/machine.hpp"
#include "dispatch/rule.hpp"
#include "lineage/lineage_plan.hpp"

namespace morvid {

namespace {

// Each machine is registered twice, as a Next rule and a Replay rule, both built from the same
// step function by machine_next and machine_replay.
constexpr std::array kRules = {
    RuleDef{"mergeNext", machine_next<merge>},
    RuleDef{"mergeReplay", machine_replay<merge>},
    RuleDef{"unmergeNext", machine_next<unmerge>},
    RuleDef{"unmergeReplay", machine_replay<unmerge>},
    RuleDef{"extractNext", machine_next<extract_machine>},
    RuleDef{"extractReplay", machine_replay<extract_machine>},
    RuleDef{"splitNext", machine_next<split>},
    RuleDef{"splitReplay", machine_replay<split>},
};

}  // namespace

// Returns the eight rule definitions above as a RuleList.
RuleList lineage_plan_rules() {
  return kRules;
}

}  // namespace morvid
