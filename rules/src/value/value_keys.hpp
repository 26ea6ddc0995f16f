// Hashing of host values, so that the lineage and merge rules look values up in sets and maps
// instead of scanning lists. Each lookup states which of the host's equalities it reproduces.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <unordered_set>

#include "morvid/rules/val.hpp"

namespace morvid {

// A hash consistent with structural equality and with SameValueZero: NaN has one hash and -0
// hashes as +0. Arrays and Objects hash their whole contents (depth is bounded by the bridge
// and the JSON reader).
std::size_t value_hash(const JsVal& v) noexcept;

// Structural equality (tags, units, elements, entries in order) in which NaN equals NaN.
bool same_value_deep(const JsVal& a, const JsVal& b) noexcept;

// SameValueZero as Map and Set use it: scalars by value (NaN equal to NaN, +0 equal to -0);
// Arrays and Objects never equal, since values handed over apart are distinct on the host.
bool same_value_zero(const JsVal& a, const JsVal& b) noexcept;

struct ValuePtrHash {
  std::size_t operator()(const JsVal* v) const noexcept { return value_hash(*v); }
};
struct DeepEqualNaN {
  bool operator()(const JsVal* a, const JsVal* b) const noexcept { return same_value_deep(*a, *b); }
};
struct StructuralEqual {
  bool operator()(const JsVal* a, const JsVal* b) const noexcept { return *a == *b; }
};
struct SameValueZeroEqual {
  bool operator()(const JsVal* a, const JsVal* b) const noexcept { return same_value_zero(*a, *b); }
};

// Sets and maps over values that outlive them (keys are pointers into the caller's values).
using DeepSetNaN = std::unordered_set<const JsVal*, ValuePtrHash, DeepEqualNaN>;
using StructuralSet = std::unordered_set<const JsVal*, ValuePtrHash, StructuralEqual>;
template <class V>
using SameValueZeroMap = std::unordered_map<const JsVal*, V, ValuePtrHash, SameValueZeroEqual>;

// Whether a value can ever be found under SameValueZero (a scalar); Arrays and Objects cannot.
inline bool zero_keyable(const JsVal& v) noexcept {
  return !v.is_array() && !v.is_object();
}

}  // namespace morvid
