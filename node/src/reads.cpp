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

std::optional<Refusal> own_keys(napi_env env, napi_value object, napi_value keys_fn,
                                napi_value undefined, Budget& budget, std::vector<OwnKey>& keys) {
  keys.clear();
  napi_value list = nullptr;
  if (napi_call_function(env, undefined, keys_fn, 1, &object, &list) != napi_ok) {
    clear_exception(env);
    return Refusal::skip(code::keys_threw);
  }
  // The length read is also the array test: only an array has one to give.
  std::uint32_t count = 0;
  const napi_status length = napi_get_array_length(env, list, &count);
  if (length == napi_array_expected) return Refusal::skip(code::keys_shape);
  if (length != napi_ok) {
    clear_exception(env);
    return Refusal::skip(code::keys_threw);
  }
  if (count > kMaxLength) return Refusal::skip(code::too_large);

  keys.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    napi_value key = nullptr;
    if (napi_get_element(env, list, i, &key) != napi_ok) {
      clear_exception(env);
      return Refusal::skip(code::getter_threw);
    }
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
  return std::nullopt;
}

}  // namespace morvid::bridge
