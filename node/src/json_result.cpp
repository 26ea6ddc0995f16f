#include "json_result.hpp"

#include "addon.hpp"
#include "convert.hpp"
#include "morvid/rules/json.hpp"

namespace morvid::bridge {

namespace {

// Counts the values of `v` at any depth, stopping once `left` of them have been seen.
void count_values(const JsVal& v, std::size_t& left) noexcept {
  if (left == 0) return;
  --left;
  if (const Array* a = v.if_array()) {
    for (const JsVal& e : *a) {
      if (left == 0) return;
      count_values(e, left);
    }
  } else if (const Object* o = v.if_object()) {
    for (const Entry& e : *o) {
      if (left == 0) return;
      count_values(e.value, left);
    }
  }
}

bool large(const JsVal& v) noexcept {
  std::size_t left = kJsonResultMinValues;
  count_values(v, left);
  return left == 0;
}

napi_value parse_function(napi_env env) noexcept {
  const Addon* addon = Addon::find(env);
  return addon != nullptr ? addon->json_parse() : nullptr;
}

}  // namespace

napi_value json_result(napi_env env, const JsVal& v) {
  if (!large(v)) return nullptr;
  napi_value parse = parse_function(env);
  if (parse == nullptr) return nullptr;
  Units text;
  if (!write_exact_json(v, text)) return nullptr;
  napi_value str = nullptr;
  napi_value undefined = nullptr;
  napi_value out = nullptr;
  // A text longer than the host's longest string, or a parse that runs out of memory, fails
  // here; the other way may still manage.
  if (napi_create_string_utf16(env, text.data(), text.size(), &str) != napi_ok ||
      napi_get_undefined(env, &undefined) != napi_ok ||
      napi_call_function(env, undefined, parse, 1, &str, &out) != napi_ok) {
    clear_exception(env);
    return nullptr;
  }
  return out;
}

}  // namespace morvid::bridge
