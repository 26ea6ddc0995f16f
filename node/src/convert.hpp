// Value conversion across the bridge: live JavaScript values to JsVal (to_val) and back
// (from_val), with the limits that protect the engine from huge or hostile arguments.
//
// Everything here runs on the JavaScript thread inside one call and touches live values. Every
// refusal is of kind skip, and leaves no JavaScript exception pending.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "morvid/rules/result.hpp"
#include "morvid/rules/val.hpp"

namespace morvid::bridge {

inline constexpr std::size_t kMaxValues = 200000;         // values per call, any depth
inline constexpr std::size_t kMaxStringUnits = 8388608;   // string-value units per call
inline constexpr std::size_t kMaxKeyUnits = 8388608;      // object-key units per call
inline constexpr std::size_t kMaxStringLength = 1048576;  // units of one string or key
inline constexpr std::size_t kMaxLength = 200000;         // elements of one array or key list
inline constexpr int kMaxDepth = 64;                      // top-level arguments sit at depth 0

// What one call has converted so far; created fresh for each rulesCall and shared by all of its
// arguments. Keys have a budget of their own so that many objects sharing one huge key cannot
// make the engine copy it over and over.
struct Budget {
  std::size_t values = 0;
  std::size_t string_units = 0;
  std::size_t key_units = 0;
};

// Converts `value`, found at nesting `depth`, to a JsVal. `keys_fn` is the global Object.keys
// looked up for this call; it lists the own keys of every array and object. Refusals: skip
// "too-deep", "too-large", "string-too-long", "function", "exotic-object", "unsupported-type",
// "sparse-array", "key-surrogate", "getter-threw", "keys-threw", "keys-shape". Throws Fault only
// when the host fails in a way no JavaScript input can cause.
Result<JsVal> to_val(napi_env env, napi_value value, napi_value keys_fn, Budget& budget, int depth);

// One own key: the key string as the host gave it (to read the property with) and its units.
struct OwnKey {
  napi_value handle;
  Units units;
};

// The own enumerable string keys of `object`, as `keys_fn` lists them (called with `this`
// `undefined`, the caller's handle of the value undefined), replacing the contents of `keys`
// (whose capacity the caller may reuse from object to object). Refusals: skip "keys-threw" (the
// call threw), "keys-shape" (not an array, or a key that is not a string), "too-large" (more than
// 200,000 keys, or the call's key budget spent), "getter-threw" (reading the list threw),
// "string-too-long" (a key over 1,048,576 units). Nothing when all keys were read.
std::optional<Refusal> own_keys(napi_env env, napi_value object, napi_value keys_fn,
                                napi_value undefined, Budget& budget, std::vector<OwnKey>& keys);

// One property or element read; a read that throws (getter, proxy trap) is refused with skip
// "getter-threw" and its exception cleared.
Result<napi_value> get_prop(napi_env env, napi_value object, napi_value key);
Result<napi_value> get_index(napi_env env, napi_value array, std::uint32_t index);

// The JavaScript value of `v`. Objects and arrays get own data properties, defined (never set)
// in entry order, so no setter on a prototype runs and a "__proto__" entry becomes an own key.
// A String that is not well-formed UTF-16 becomes the marker object { "\0u16": [units...] }.
// Never refuses; throws Fault if the host cannot create a value.
napi_value from_val(napi_env env, const JsVal& v);

// True when every object key at any depth of `v` is well-formed UTF-16.
bool keys_ok(const JsVal& v) noexcept;

// Clears a pending JavaScript exception, if there is one.
void clear_exception(napi_env env) noexcept;

}  // namespace morvid::bridge
