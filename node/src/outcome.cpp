/*
 * Builds the outcome objects returned by the exports. pair makes the two-property object, through
 * the shape's maker when the environment's makers are ready and otherwise with two data
 * properties, which give the same object. outcome checks a result in order: a refusal first, then
 * the object keys, then the conversion of the value.
 */
#include "outcome.hpp"
#include "morvid/rules/codes.hpp"

#include "convert.hpp"
#include "fault.hpp"
#include "makers.hpp"
#include "props.hpp"

namespace morvid::bridge {

namespace {

// The second property of an outcome: its key, and the maker of its shape.
struct Second {
  const char* key;
  std::size_t shape;
};
// shape_of is consteval, so each maker index is fixed at compile time and an unheld shape would
// not compile.
constexpr Second kValue{"value", shape_of({u"ok", u"value"})};
constexpr Second kError{"error", shape_of({u"ok", u"error"})};
constexpr Second kSkip{"skip", shape_of({u"ok", u"skip"})};

napi_value pair(napi_env env, bool ok, const Second& second, napi_value value) {
  napi_value flag = nullptr;
  check(napi_get_boolean(env, ok, &flag), "napi_get_boolean");
  // makers_of gives nullptr when the makers were not compiled; the descriptor path below then
  // makes the same object.
  if (const Makers* makers = makers_of(env)) {
    const napi_value values[] = {flag, value};
    return makers->object(env, second.shape, values);
  }
  const napi_property_descriptor props[] = {data_property("ok", flag),
                                            data_property(second.key, value)};
  return make_object(env, props, 2);
}

}  // namespace

napi_value success_outcome(napi_env env, napi_value value) {
  return pair(env, true, kValue, value);
}

napi_value refusal_outcome(napi_env env, const Refusal& refusal) {
  napi_value code = nullptr;
  // Codes are ASCII.
  check(napi_create_string_latin1(env, refusal.code().data(), refusal.code().size(), &code),
        "napi_create_string_latin1");
  return pair(env, false, refusal.is_error() ? kError : kSkip, code);
}

napi_value outcome(napi_env env, const Result<JsVal>& result) {
  if (!result.ok()) return refusal_outcome(env, result.refusal());
  // Keys are checked before conversion, so a value with a key that is not well-formed UTF-16
  // anywhere inside resolves to { ok: false, skip } with the key-surrogate code instead of being
  // converted.
  if (!keys_ok(result.value())) return refusal_outcome(env, Refusal::skip(code::key_surrogate));
  return success_outcome(env, from_val(env, result.value()));
}

}  // namespace morvid::bridge
