// The rules of the approval, discard and process approval machines.
#include <array>

#include "dispatch/machine.hpp"
#include "dispatch/rule.hpp"
#include "review/approve.hpp"
#include "review/approve_process.hpp"
#include "review/discard.hpp"

namespace morvid {

namespace {

// Each machine has a Next and a Replay rule, both reading args[0] through read_approval_input.
// Replay also trims the end: discard shares approval's trimmer, which drops "step" from failed and
// threw ends, while process approval keeps "admitted".
constexpr std::array kRules = {
    RuleDef{"approveNext", machine_next<approve, read_approval_input>},
    RuleDef{"approveReplay", machine_replay<approve, read_approval_input, approval_replay_end>},
    RuleDef{"discardNext", machine_next<discard, read_approval_input>},
    RuleDef{"discardReplay", machine_replay<discard, read_approval_input, approval_replay_end>},
    RuleDef{"approveProcessNext", machine_next<approve_process, read_approval_input>},
    RuleDef{"approveProcessReplay",
            machine_replay<approve_process, read_approval_input, process_replay_end>},
};

}  // namespace

// Gives the six rules together: approval, discard and process approval, each as Next then Replay.
RuleList approve_rules() {
  return kRules;
}

}  // namespace morvid
