// The rules of the process family: argument reading and the table.
#include "documents/process.hpp"

#include <array>

#include "dispatch/rule.hpp"

namespace morvid {

namespace {

// A non-String text is refused here. Bad content comes back from parse_process as a threw object
// instead.
Result<JsVal> parse_process_rule(Args& a) {
  MORVID_TRY_INTO(Units text, a.string(0));
  return parse_process(text);
}

Result<JsVal> is_process_file_rule(Args& a) {
  return JsVal::boolean(is_process_file(a.at(0)));
}

Result<JsVal> schema_version_rule(Args& a) {
  return JsVal::number(schema_version(a.at(0)));
}

// A NaN version compares false, so any malformed schema is not newer. For example,
// "morvid.process/4" gives 4 > 3, which is true, while "morvid.process/3" gives false.
Result<JsVal> is_newer_schema_rule(Args& a) {
  return JsVal::boolean(schema_version(a.at(0)) > kProcessSchema);
}

constexpr std::array kRules = {
    RuleDef{"parseProcess", parse_process_rule},
    RuleDef{"isProcessFile", is_process_file_rule},
    RuleDef{"processSchemaVersion", schema_version_rule},
    RuleDef{"isNewerProcessSchema", is_newer_schema_rule},
};

}  // namespace

RuleList process_rules() {
  return kRules;
}

}  // namespace morvid
