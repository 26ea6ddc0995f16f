// The rules of the library create family: argument reading and the table.
#include "review/library_create.hpp"

#include <array>

#include "dispatch/machine.hpp"
#include "dispatch/rule.hpp"

namespace morvid {

namespace {

constexpr std::array kRules = {
    RuleDef{"createLibraryNext", machine_next<create_library>},
    RuleDef{"createLibraryReplay", machine_replay<create_library>},
};

}  // namespace

RuleList library_create_rules() {
  return kRules;
}

}  // namespace morvid
