// The argument readers shared by all rules.
#include "morvid/rules/json.hpp"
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
  return Refusal::error("bad-trace");
}

Result<PathCtx> Args::ctx(std::size_t i) const {
  const JsVal& v = at(i);
  const Units* platform = get(v, "platform").if_string();
  const Units* cwd = get(v, "cwd").if_string();
  if (!v.is_object() || !platform || !cwd) return Refusal::error("bad-ctx");
  const JsVal& on = get(v, "onWindows");
  return PathCtx{*cwd, equals_ascii(*platform, "win32"), on.is_bool() && on.as_bool()};
}

TitleOpts Args::opts() const {
  const JsVal& o = at(2);
  auto text = [&](std::string_view key) -> std::optional<Units> {
    if (const Units* s = get(o, key).if_string()) return *s;
    return std::nullopt;
  };
  return TitleOpts{text("oldTitle"), text("newTitle"), text("oldOverview"), text("newOverview")};
}

Result<Units> Args::string(std::size_t i) const {
  if (const Units* s = at(i).if_string()) return *s;
  return Refusal::skip("not-a-string");
}

Result<std::vector<Step>> Args::steps(std::size_t i) {
  // The texts are moved into the steps.
  MORVID_TRY_INTO(JsVal v, json(i));
  Array* list = v.if_array();
  if (!list) return Refusal::error("bad-steps");
  std::vector<Step> out;
  out.reserve(list->size());
  for (JsVal& e : *list) {
    MORVID_TRY_INTO(Step step, step_of(std::move(e)));
    out.push_back(std::move(step));
  }
  return out;
}

}  // namespace morvid
