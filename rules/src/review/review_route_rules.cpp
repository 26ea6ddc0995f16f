// The review router's rule. It has no "Replay" rule: a routed conversation is replayed with the
// chosen machine's own "Replay" rule and the input the router built.
#include <array>

#include "dispatch/rule.hpp"
#include "review/review_route.hpp"

namespace morvid {

namespace {

constexpr std::array kRules = {
    RuleDef{"reviewNext", review_next},
};

}  // namespace

RuleList review_route_rules() {
  return kRules;
}

}  // namespace morvid
