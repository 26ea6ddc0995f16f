// Rules of the edit-save machine.
#include <array>

#include "dispatch/machine.hpp"
#include "dispatch/rule.hpp"
#include "saving/edit_save.hpp"

namespace morvid {

namespace {

constexpr std::array kRules = {
    RuleDef{"editSaveNext", machine_next<edit_save>},
    RuleDef{"editSaveReplay", machine_replay<edit_save>},
};

}  // namespace

RuleList edit_save_rules() {
  return kRules;
}

}  // namespace morvid
