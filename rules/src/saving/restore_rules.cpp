// Rules of the restore and delete-prior machines.
#include <array>

#include "dispatch/machine.hpp"
#include "dispatch/rule.hpp"
#include "saving/restore.hpp"

namespace morvid {

namespace {

constexpr std::array kRules = {
    RuleDef{"restoreNext", machine_next<restore>},
    RuleDef{"restoreReplay", machine_replay<restore>},
    RuleDef{"deletePriorNext", machine_next<delete_prior>},
    RuleDef{"deletePriorReplay", machine_replay<delete_prior>},
};

}  // namespace

RuleList restore_rules() {
  return kRules;
}

}  // namespace morvid
