// Rules over roles, capabilities and write permissions.
#include <array>

#include "value/js.hpp"
#include "morvid/rules/codes.hpp"
#include "review/roles.hpp"
#include "saving/edit_save.hpp"
#include "dispatch/rule.hpp"

namespace morvid {

namespace {

// Undefined and Null clean to the empty name; a Bool is cleaned as its text "true" or "false" and
// a Number as its num_to_units text, so 12 becomes "12". Array and Object get no coercion here and
// end in a skip with code::coerced.
Result<JsVal> clean_name_rule(Args& a) {
  const JsVal& v = a.at(0);
  switch (v.tag()) {
    case Tag::Undefined:
    case Tag::Null:
      return JsVal::string(Units());
    case Tag::Bool:
      return JsVal::string(clean_name(ascii_units(v.as_bool() ? "true" : "false")));
    case Tag::Number:
      return JsVal::string(clean_name(num_to_units(v.as_number())));
    case Tag::String:
      return JsVal::string(clean_name(v.as_string()));
    case Tag::Array:
    case Tag::Object:
      break;
  }
  return Refusal::skip(code::coerced);
}

Result<JsVal> review_scope_rule(Args& a) {
  return review_scope(a.at(0)).to_js();
}

Result<JsVal> library_lane_rule(Args& a) {
  return JsVal::ascii(lane_name(library_lane(a.at(0))));
}

// Arguments are the op name, the write facts, the capabilities, the lane context and the policy.
// Unlike route_of in the save router, an absent or Null policy is not read as "current": only the
// two exact policy strings pass, and anything else is a bad_policy error.
Result<JsVal> write_route_rule(Args& a) {
  MORVID_TRY_INTO(Units op, a.string(0));
  const JsVal& policy = a.at(4);
  const bool two_lane = is_string_eq(policy, "two-lane");
  if (!two_lane && !is_string_eq(policy, "current")) return Refusal::error(code::bad_policy);
  // The lane is worked out under either policy, because the result reports it next to the route.
  const Lane lane = library_lane(a.at(3));
  WriteRoute r = write_route(op, a.at(1), a.at(2), lane, two_lane);
  return obj({{"verdict", std::move(r.verdict).to_js()},
              {"lane", JsVal::ascii(lane_name(lane))},
              {"route", JsVal::ascii(route_name(r.route))}});
}

Result<JsVal> library_entry_rule(Args& a) {
  return JsVal::number(library_entry(a.at(0), a.at(1)));
}

Result<JsVal> write_verdict_rule(Args& a) {
  MORVID_TRY_INTO(Units op, a.string(0));
  return write_verdict(op, a.at(1), a.at(2)).to_js();
}

Result<JsVal> draft_state_from_rule(Args& a) {
  return JsVal::ascii(draft_state_from(a.at(0)));
}

// One instance per capability. The rule names differ from the capabilities they test:
// mayForkVisible asks for Publish, mayPropose for NewVersion and mayWriteDerivedCache for
// ReplaceTip.
template <Cap C>
Result<JsVal> may_rule(Args& a) {
  return JsVal::boolean(may(a.at(0), C));
}

Result<JsVal> capabilities_for_rule(Args& a) {
  return capabilities_for(a.at(0)).to_js();
}

// Each name the host calls is bound to exactly one handler; roles_rules hands out this table as it
// stands.
constexpr std::array kRules = {
    RuleDef{"cleanName", clean_name_rule},
    RuleDef{"reviewScope", review_scope_rule},
    RuleDef{"libraryLane", library_lane_rule},
    RuleDef{"writeRoute", write_route_rule},
    RuleDef{"libraryEntry", library_entry_rule},
    RuleDef{"holdsNewSops", plain_rule<holds_new_sops>},
    RuleDef{"writeVerdict", write_verdict_rule},
    RuleDef{"libraryRoleFor", plain_rule<library_role_for>},
    RuleDef{"draftStateFrom", draft_state_from_rule},
    RuleDef{"mayForkVisible", may_rule<Cap::Publish>},
    RuleDef{"mayPropose", may_rule<Cap::NewVersion>},
    RuleDef{"mayWriteDerivedCache", may_rule<Cap::ReplaceTip>},
    RuleDef{"capabilitiesFor", capabilities_for_rule},
    RuleDef{"checkLibraryMove", plain_rule<check_library_move>},
    RuleDef{"checkLibraryCreateElsewhere", plain_rule<check_library_create_elsewhere>},
    RuleDef{"draftBindingHolds", plain_rule<draft_binding_holds>},
    RuleDef{"mergeSourcesAllManual", plain_rule<merge_sources_all_manual>},
};

}  // namespace

RuleList roles_rules() {
  return kRules;
}

}  // namespace morvid
