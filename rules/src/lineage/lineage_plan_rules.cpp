// Rules of the lineage-surgery machines.
#include <array>

#include "dispatch/machine.hpp"
#include "dispatch/rule.hpp"
#include "lineage/lineage_plan.hpp"

namespace morvid {

namespace {

constexpr std::array kRules = {
    RuleDef{"extractNext", machine_next<extract_machine>},
    RuleDef{"extractReplay", machine_replay<extract_machine>},
    RuleDef{"splitNext", machine_next<split>},
    RuleDef{"splitReplay", machine_replay<split>},
};

}  // namespace

RuleList lineage_plan_rules() {
  return kRules;
}

}  // namespace morvid
