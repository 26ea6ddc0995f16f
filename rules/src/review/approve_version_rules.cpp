// The rules of the version-approval machine.
#include <array>

#include "dispatch/machine.hpp"
#include "dispatch/rule.hpp"
#include "review/approve_version.hpp"

namespace morvid {

namespace {

// Replay reduces a failed end to {"end": "failed"}, dropping "why"; every other end passes through
// unchanged.
constexpr std::array kRules = {
    RuleDef{"approveVersionNext", machine_next<approve_version, read_version_approval_input>},
    RuleDef{
        "approveVersionReplay",
        machine_replay<approve_version, read_version_approval_input, version_approval_replay_end>},
};

}  // namespace

// Gives both version-approval rules as one list.
RuleList approve_version_rules() {
  return kRules;
}

}  // namespace morvid
