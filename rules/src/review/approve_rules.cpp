// The rules of the approval machine.
#include <array>

#include "dispatch/machine.hpp"
#include "dispatch/rule.hpp"
#include "review/approve.hpp"

namespace morvid {

namespace {

constexpr std::array kRules = {
    RuleDef{"approveNext", machine_next<approve, read_approval_input>},
    RuleDef{"approveReplay", machine_replay<approve, read_approval_input, approval_replay_end>},
};

}  // namespace

RuleList approve_rules() {
  return kRules;
}

}  // namespace morvid
