// The rules of the save router.
#include <array>

#include "dispatch/machine.hpp"
#include "dispatch/rule.hpp"
#include "review/save_route.hpp"

namespace morvid {

namespace {

constexpr std::array kRules = {
    RuleDef{"saveNext", machine_next<save>},
    RuleDef{"saveReplay", machine_replay<save>},
};

}  // namespace

RuleList save_route_rules() {
  return kRules;
}

}  // namespace morvid
