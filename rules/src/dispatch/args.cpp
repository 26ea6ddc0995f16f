// The argument readers shared by all rules.
#include "morvid/rules/json.hpp"
#include "morvid/rules/codes.hpp"
#include "dispatch/rule.hpp"

namespace morvid {

JsVal Args::take(std::size_t i) {
  if (i >= list_.size()) return JsVal();
  return std::exchange(list_[i], JsVal());
}

Result<JsVal> Args::json(std::size_t i) {
  // Taken, not copied: traces and step lists can be long, and no rule reads them twice.
  JsVal v = take(i);
  if (const Units* s = v.if_string()) return parse_json(*s);
  return v;
}

Result<Array> Args::trace() {
  MORVID_TRY_INTO(JsVal t, json(1));
  if (Array* a = t.if_array()) return std::move(*a);
  return Refusal::error(code::bad_trace);
}

Result<Units> Args::string(std::size_t i) const {
  if (const Units* s = at(i).if_string()) return *s;
  return Refusal::skip(code::not_a_string);
}

}  // namespace morvid
