// Reading keys, properties and elements of live JavaScript values, where any read may run
// JavaScript (getters, proxy traps, a replaced Object.keys) that throws.
#include "convert.hpp"
#include "morvid/rules/codes.hpp"
#include "fault.hpp"
#include "js_string.hpp"

namespace morvid::bridge {

void clear_exception(napi_env env) noexcept {
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
    napi_value ignored = nullptr;
    napi_get_and_clear_last_exception(env, &ignored);
  }
}

// A failed read is a refusal whatever the reason: the host reports a thrown exception and an
// environment that is shutting down (a terminated worker) the same way.
Result<napi_value> get_prop(napi_env env, napi_value object, napi_value key) {
  napi_value out = nullptr;
  if (napi_get_property(env, object, key, &out) != napi_ok) {
    clear_exception(env);
    return Refusal::skip(code::getter_threw);
  }
  return out;
}

Result<napi_value> get_index(napi_env env, napi_value array, std::uint32_t index) {
  napi_value out = nullptr;
  if (napi_get_element(env, array, index, &out) != napi_ok) {
    clear_exception(env);
    return Refusal::skip(code::getter_threw);
  }
  return out;
}

Result<std::vector<OwnKey>> own_keys(napi_env env, napi_value object, napi_value keys_fn,
                                     Budget& budget) {
  napi_value undefined = nullptr;
  napi_value list = nullptr;
  check(napi_get_undefined(env, &undefined), "napi_get_undefined");
  if (napi_call_function(env, undefined, keys_fn, 1, &object, &list) != napi_ok) {
    clear_exception(env);
    return Refusal::skip(code::keys_threw);
  }
  bool is_array = false;
  check(napi_is_array(env, list, &is_array), "napi_is_array");
  if (!is_array) return Refusal::skip(code::keys_shape);
  std::uint32_t count = 0;
  if (napi_get_array_length(env, list, &count) != napi_ok) {
    clear_exception(env);
    return Refusal::skip(code::keys_threw);
  }
  if (count > kMaxLength) return Refusal::skip(code::too_large);

  std::vector<OwnKey> keys;
  keys.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    MORVID_TRY_INTO(napi_value key, get_index(env, list, i));
    Units units;
    bool whole = false;
    // Reading a non-string as a string is how the type is checked: one host call per key.
    if (!try_read_short_string(env, key, units, whole)) return Refusal::skip(code::keys_shape);
    if (!whole) {
      std::size_t len = string_length(env, key);
      if (len > kMaxStringLength) return Refusal::skip(code::string_too_long);
      if (len > kMaxKeyUnits - budget.key_units) return Refusal::skip(code::too_large);
      units = string_units(env, key, len);
    } else if (units.size() > kMaxKeyUnits - budget.key_units) {
      return Refusal::skip(code::too_large);
    }
    budget.key_units += units.size();
    keys.push_back(OwnKey{key, std::move(units)});
  }
  return keys;
}

}  // namespace morvid::bridge
