// Building plain objects the way JSON.parse does: own data properties, defined and never set,
// so that no setter on a prototype runs and a "__proto__" key stays an ordinary own key.
#pragma once

#include <node_api.h>

#include <cstddef>

namespace morvid::bridge {

inline constexpr auto kDataProperty =
    static_cast<napi_property_attributes>(napi_writable | napi_enumerable | napi_configurable);

inline napi_property_descriptor data_property(napi_value name, napi_value value) {
  return napi_property_descriptor{nullptr, name,  nullptr,       nullptr,
                                  nullptr, value, kDataProperty, nullptr};
}

inline napi_property_descriptor data_property(const char* name, napi_value value) {
  return napi_property_descriptor{name,    nullptr, nullptr,       nullptr,
                                  nullptr, value,   kDataProperty, nullptr};
}

// A new plain object with `count` properties defined in order. Throws Fault on failure.
napi_value make_object(napi_env env, const napi_property_descriptor* props, std::size_t count);

}  // namespace morvid::bridge
