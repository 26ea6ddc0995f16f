// rulesCall(name, args): converts the arguments, runs the rule, returns an outcome object.
#include <string>
#include <string_view>
#include <vector>

#include "convert.hpp"
#include "morvid/rules/codes.hpp"
#include "exports.hpp"
#include "fault.hpp"
#include "morvid/rules/call.hpp"
#include "outcome.hpp"

namespace morvid::bridge {

namespace {

constexpr std::size_t kMaxNameUnits = 64;

// The global Object.keys, looked up afresh for every call because the host may replace it.
Result<napi_value> object_keys(napi_env env) {
  napi_value global = nullptr;
  napi_value object = nullptr;
  napi_value keys = nullptr;
  napi_valuetype type = napi_undefined;
  check(napi_get_global(env, &global), "napi_get_global");
  if (napi_get_named_property(env, global, "Object", &object) != napi_ok ||
      napi_get_named_property(env, object, "keys", &keys) != napi_ok ||
      napi_typeof(env, keys, &type) != napi_ok || type != napi_function) {
    clear_exception(env);
    return Refusal::error(code::no_object_keys);
  }
  return keys;
}

// The rule name as UTF-8 text; error "bad-name" unless a string of at most 64 units.
Result<std::string> rule_name(napi_env env, const Napi::CallbackInfo& info) {
  if (info.Length() < 1) return Refusal::error(code::bad_name);
  napi_value name = info[0];
  napi_valuetype type = napi_undefined;
  check(napi_typeof(env, name, &type), "napi_typeof");
  if (type != napi_string) return Refusal::error(code::bad_name);
  std::size_t units = 0;
  check(napi_get_value_string_utf16(env, name, nullptr, 0, &units), "napi_get_value_string_utf16");
  if (units > kMaxNameUnits) return Refusal::error(code::bad_name);
  char buf[kMaxNameUnits * 3 + 1];  // a UTF-16 unit takes at most three UTF-8 bytes
  std::size_t len = 0;
  check(napi_get_value_string_utf8(env, name, buf, sizeof buf, &len), "napi_get_value_string_utf8");
  return std::string(buf, len);
}

Result<JsVal> run(napi_env env, const Napi::CallbackInfo& info) {
  MORVID_TRY_INTO(std::string name, rule_name(env, info));

  bool is_array = false;
  std::uint32_t count = 0;
  napi_value args = info.Length() >= 2 ? napi_value(info[1]) : nullptr;
  if (args) check(napi_is_array(env, args, &is_array), "napi_is_array");
  if (!is_array) return Refusal::error(code::bad_args);
  if (napi_get_array_length(env, args, &count) != napi_ok) {
    clear_exception(env);
    return Refusal::error(code::bad_args);
  }
  if (count > kMaxArgs) return Refusal::error(code::bad_args);

  MORVID_TRY_INTO(napi_value keys_fn, object_keys(env));
  Budget budget;
  std::vector<JsVal> values;
  values.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    MORVID_TRY_INTO(napi_value element, get_index(env, args, i));
    MORVID_TRY_INTO(JsVal value, to_val(env, element, keys_fn, budget, 0));
    values.push_back(std::move(value));
  }

  // Rules are pure and own their values; a C++ exception inside one is a fault of the rule, not
  // of the call, and must not take the host down.
  try {
    return call(name, std::move(values));
  } catch (...) {
    return Refusal::error(code::panic);
  }
}

}  // namespace

Napi::Value rules_call(const Napi::CallbackInfo& info) {
  napi_env env = info.Env();
  return Napi::Value(env, outcome(env, run(env, info)));
}

}  // namespace morvid::bridge
