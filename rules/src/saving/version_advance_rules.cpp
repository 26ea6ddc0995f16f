// Rules of the version-advance machines.
#include <array>

#include "dispatch/machine.hpp"
#include "dispatch/rule.hpp"
#include "saving/version_advance.hpp"

namespace morvid {

namespace {

// Each machine is registered twice, once wrapped by machine_next and once by machine_replay, under
// names ending in "Next" and "Replay".
constexpr std::array kRules = {
    RuleDef{"archiveNext", machine_next<archive_machine>},
    RuleDef{"archiveReplay", machine_replay<archive_machine>},
    RuleDef{"advanceNext", machine_next<advance>},
    RuleDef{"advanceReplay", machine_replay<advance>},
    RuleDef{"commitNext", machine_next<commit>},
    RuleDef{"commitReplay", machine_replay<commit>},
    RuleDef{"deleteTipNext", machine_next<delete_tip>},
    RuleDef{"deleteTipReplay", machine_replay<delete_tip>},
};

}  // namespace

// Hands out the fixed table of the eight rules above.
RuleList version_advance_rules() {
  return kRules;
}

}  // namespace morvid
