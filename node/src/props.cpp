/*
 * Creates a plain object and defines every given descriptor on it in one call, so no property is
 * assigned through a setter.
 */
#include "props.hpp"

#include "fault.hpp"

namespace morvid::bridge {

napi_value make_object(napi_env env, const napi_property_descriptor* props, std::size_t count) {
  napi_value out = nullptr;
  check(napi_create_object(env, &out), "napi_create_object");
  if (count > 0) check(napi_define_properties(env, out, count, props), "napi_define_properties");
  return out;
}

}  // namespace morvid::bridge
