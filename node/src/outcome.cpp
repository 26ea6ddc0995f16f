#include "outcome.hpp"
#include "morvid/rules/codes.hpp"

#include "convert.hpp"
#include "fault.hpp"
#include "props.hpp"

namespace morvid::bridge {

namespace {

napi_value pair(napi_env env, bool ok, const char* key, napi_value value) {
  napi_value flag = nullptr;
  check(napi_get_boolean(env, ok, &flag), "napi_get_boolean");
  const napi_property_descriptor props[] = {data_property("ok", flag), data_property(key, value)};
  return make_object(env, props, 2);
}

}  // namespace

napi_value success_outcome(napi_env env, napi_value value) {
  return pair(env, true, "value", value);
}

napi_value refusal_outcome(napi_env env, const Refusal& refusal) {
  napi_value code = nullptr;
  check(napi_create_string_utf8(env, refusal.code().data(), refusal.code().size(), &code),
        "napi_create_string_utf8");
  return pair(env, false, refusal.is_error() ? "error" : "skip", code);
}

napi_value outcome(napi_env env, const Result<JsVal>& result) {
  if (!result.ok()) return refusal_outcome(env, result.refusal());
  if (!keys_ok(result.value())) return refusal_outcome(env, Refusal::skip(code::key_surrogate));
  return success_outcome(env, from_val(env, result.value()));
}

}  // namespace morvid::bridge
