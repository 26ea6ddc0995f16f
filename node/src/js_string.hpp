// Copying JavaScript strings out as UTF-16 units, unchanged (unpaired surrogates included).
#pragma once

#include <node_api.h>

#include <cstddef>

#include "morvid/rules/val.hpp"

namespace morvid::bridge {

// Reads the string `s` in one host call when it is short; false (and `out` untouched) when it
// may be longer, in which case the caller asks for the length and uses string_units.
bool read_short_string(napi_env env, napi_value s, Units& out);

// The same for a value that may not be a string: false when it is not one; otherwise `whole`
// tells whether `out` holds all of it.
bool try_read_short_string(napi_env env, napi_value v, Units& out, bool& whole);

// Length of the string `s` in UTF-16 units.
std::size_t string_length(napi_env env, napi_value s);

// All units of the string `s`, whose length is `len`.
Units string_units(napi_env env, napi_value s, std::size_t len);

// A JavaScript string holding exactly `units`.
napi_value make_string(napi_env env, UnitsView units);

}  // namespace morvid::bridge
