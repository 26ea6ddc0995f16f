// Small functions of the engine's own, compiled once per environment when the add-on loads, that
// do in one call into the host what would otherwise take several Node-API calls.
//
// An object literal builds its object at once with its final shape, far faster than creating an
// empty object and defining its properties: the outcomes and the objects that step-machine
// results repeat (requests, trace entries, ends) are made by one maker each. A literal defines
// own data properties, as JSON.parse does, so no setter on a prototype runs; no held shape has
// a "__proto__" key or an array-index key, for which a literal would differ.
#pragma once

#include <node_api.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "morvid/rules/val.hpp"

namespace morvid::bridge {

// The key lists of the shapes that have a maker, in the order of their properties.
inline constexpr std::size_t kMaxShapeKeys = 3;
struct Shape {
  std::size_t count;
  std::array<std::u16string_view, kMaxShapeKeys> keys;
};
inline constexpr Shape kShapes[] = {
    {2, {u"ok", u"value"}}, {2, {u"ok", u"error"}},  {2, {u"ok", u"skip"}},
    {1, {u"next"}},         {1, {u"done"}},          {1, {u"error"}},
    {1, {u"end"}},          {2, {u"steps", u"end"}}, {1, {u"k"}},
    {2, {u"k", u"a"}},      {3, {u"k", u"a", u"o"}},
};
inline constexpr std::size_t kShapeCount = std::size(kShapes);

// The index in kShapes of the shape with exactly these keys; a shape that is not listed does not
// compile.
consteval std::size_t shape_of(std::initializer_list<std::u16string_view> keys) {
  for (std::size_t i = 0; i < kShapeCount; ++i) {
    if (kShapes[i].count != keys.size()) continue;
    if (std::equal(keys.begin(), keys.end(), kShapes[i].keys.begin())) return i;
  }
  throw "not a held shape";
}

class Makers {
 public:
  // Compiles the makers. Nothing is held when the host refuses; every user then takes its
  // Node-API way, which gives the same values.
  void make(napi_env env) noexcept;

  // Lets go of the makers; the environment is going away.
  void release(napi_env env) noexcept;

  // Whether the makers were compiled.
  bool ready() const noexcept { return keys_getter_ != nullptr; }

  // The value of the global Object.keys, read afresh as the expression `Object.keys` reads it
  // (a getter on the global runs, a replaced Object is followed). False when the read threw, its
  // exception cleared, or when the makers are not ready.
  bool object_keys(napi_env env, napi_value& out) const noexcept;

  // A new plain object of shape `shape` (an index in kShapes) holding `values`, one per key.
  // Throws Fault if the host cannot make it; the makers must be ready.
  napi_value object(napi_env env, std::size_t shape, const napi_value* values) const;

  // The index in kShapes of the shape whose keys are exactly those of `o`, in order; or -1.
  static int find_shape(const Object& o) noexcept;

 private:
  napi_ref keys_getter_ = nullptr;
  std::array<napi_ref, kShapeCount> shapes_{};
};

// The makers of `env` (kept by its Addon, addon.cpp), or nullptr when the add-on has no state
// there or they are not ready.
const Makers* makers_of(napi_env env) noexcept;

}  // namespace morvid::bridge
