// The rules of the version-hold machines.
#include <array>

#include "dispatch/machine.hpp"
#include "dispatch/rule.hpp"
#include "review/holds.hpp"

namespace morvid {

namespace {

// Next and Replay rules for each hold; the Replay rules send each end through hold_replay_end, so
// a replayed failed end carries no why.
constexpr std::array kRules = {
    RuleDef{"holdVersionNext", machine_next<hold_version>},
    RuleDef{"holdVersionReplay", machine_replay<hold_version, machine_input, hold_replay_end>},
    RuleDef{"holdEditNext", machine_next<hold_edit>},
    RuleDef{"holdEditReplay", machine_replay<hold_edit, machine_input, hold_replay_end>},
};

}  // namespace

RuleList holds_rules() {
  return kRules;
}

}  // namespace morvid
