// Large results cross to the host as JSON text for the host's own JSON.parse, which builds plain
// objects far faster than defining their properties one Node-API call at a time. JSON.parse makes
// the same thing from_val makes: own data properties defined in text order (a "__proto__" key
// included), a repeated key keeping its first place and its last value, arrays without holes.
#pragma once

#include <node_api.h>

#include "morvid/rules/val.hpp"

namespace morvid::bridge {

// Results with fewer values than this take the property-by-property way: for them the text and
// the extra call cost more than they save.
inline constexpr std::size_t kJsonResultMinValues = 64;

// The host's JSON.parse applied to the exact JSON text of `v`; nullptr when that way does not
// serve: `v` is small, has no exact JSON text (see write_exact_json), the environment had no
// JSON.parse when the add-on was loaded, or the host failed to make the string or parse it (any
// exception is cleared). The caller then uses from_val's own way, which gives the same value.
napi_value json_result(napi_env env, const JsVal& v);

}  // namespace morvid::bridge
