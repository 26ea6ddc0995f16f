// rulesCall(name, args): converts the arguments, runs the rule, returns an outcome object.
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert.hpp"
#include "morvid/rules/codes.hpp"
#include "exports.hpp"
#include "fault.hpp"
#include "morvid/rules/call.hpp"
#include "makers.hpp"
#include "outcome.hpp"

namespace morvid::bridge {

namespace {

constexpr std::size_t kMaxNameUnits = 64;

// The global Object.keys, looked up afresh for every call because the host may replace it.
Result<napi_value> object_keys(napi_env env) {
  napi_value keys = nullptr;
  napi_valuetype type = napi_undefined;
  bool read = false;
  if (const Makers* makers = makers_of(env)) {
    read = makers->object_keys(env, keys);
  } else {
    napi_value global = nullptr;
    napi_value object = nullptr;
    check(napi_get_global(env, &global), "napi_get_global");
    read = napi_get_named_property(env, global, "Object", &object) == napi_ok &&
           napi_get_named_property(env, object, "keys", &keys) == napi_ok;
  }
  if (!read || napi_typeof(env, keys, &type) != napi_ok || type != napi_function) {
    clear_exception(env);
    return Refusal::error(code::no_object_keys);
  }
  return keys;
}

// The rule name, read in one host call; error "bad-name" unless a string of at most 64 units.
class RuleName {
 public:
  RuleName() = default;
  // The view may point into the object itself.
  RuleName(const RuleName&) = delete;
  RuleName& operator=(const RuleName&) = delete;

  std::optional<Refusal> read(napi_env env, const Napi::CallbackInfo& info) {
    if (info.Length() < 1) return Refusal::error(code::bad_name);
    // One unit more than a name may have: a longer string fills the buffer.
    char16_t units[kMaxNameUnits + 2];
    std::size_t len = 0;
    const napi_status status =
        napi_get_value_string_utf16(env, info[0], units, std::size(units), &len);
    if (status == napi_string_expected) return Refusal::error(code::bad_name);
    check(status, "napi_get_value_string_utf16");
    if (len > kMaxNameUnits) return Refusal::error(code::bad_name);
    // Rule names are ASCII and are looked up as they are; any other name is kept as UTF-8,
    // which no rule matches.
    for (std::size_t i = 0; i < len; ++i) {
      if (units[i] > 0x7F) {
        utf8_ = to_utf8(UnitsView(units, len));
        view_ = utf8_;
        return std::nullopt;
      }
      ascii_[i] = static_cast<char>(units[i]);
    }
    view_ = std::string_view(ascii_, len);
    return std::nullopt;
  }

  std::string_view view() const noexcept { return view_; }

 private:
  char ascii_[kMaxNameUnits];
  std::string utf8_;
  std::string_view view_;
};

Result<JsVal> run(napi_env env, const Napi::CallbackInfo& info) {
  RuleName name;
  if (auto refused = name.read(env, info)) return *refused;

  // The length read is also the array test.
  std::uint32_t count = 0;
  if (info.Length() < 2) return Refusal::error(code::bad_args);
  if (napi_get_array_length(env, info[1], &count) != napi_ok) {
    clear_exception(env);
    return Refusal::error(code::bad_args);
  }
  napi_value args = info[1];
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
    return call(name.view(), std::move(values));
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
