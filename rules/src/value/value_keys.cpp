/*
 * Computes value hashes that agree with both structural and SameValueZero equality, and the
 * equality predicates the hashed sets and maps use. The hash starts from the tag and folds in
 * contents recursively through mix, following element and entry order.
 */
#include "value/value_keys.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>

#include "value/deep_equal.hpp"

namespace morvid {

namespace {

std::size_t mix(std::size_t h, std::size_t v) noexcept {
  return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

std::size_t number_hash(double d) noexcept {
  if (std::isnan(d)) return 0x7ff8;
  // -0 == 0 is true, so this stores +0 and both zeros hash alike.
  if (d == 0) d = 0;  // -0 as +0
  return std::hash<std::uint64_t>{}(std::bit_cast<std::uint64_t>(d));
}

}  // namespace

std::size_t value_hash(const JsVal& v) noexcept {
  std::size_t h = static_cast<std::size_t>(v.tag());
  switch (v.tag()) {
    case Tag::Undefined:
    case Tag::Null:
      return h;
    case Tag::Bool:
      return mix(h, v.as_bool() ? 1 : 2);
    case Tag::Number:
      return mix(h, number_hash(v.as_number()));
    case Tag::String:
      return mix(h, std::hash<UnitsView>{}(v.as_string()));
    case Tag::Array:
      for (const JsVal& e : v.as_array()) h = mix(h, value_hash(e));
      return h;
    case Tag::Object:
      for (const Entry& e : v.as_object()) {
        h = mix(h, std::hash<UnitsView>{}(e.key));
        h = mix(h, value_hash(e.value));
      }
      return h;
  }
  return h;
}

bool same_value_deep(const JsVal& a, const JsVal& b) noexcept {
  return deep_equal(a, b, {NumberEquality::NanSame, UndefinedEntries::Kept});
}

bool same_value_zero(const JsVal& a, const JsVal& b) noexcept {
  // Arrays and Objects are rejected before the deep compare, so two identical-looking Arrays are
  // never the same key.
  if (!zero_keyable(a) || !zero_keyable(b)) return false;
  return same_value_deep(a, b);
}

}  // namespace morvid
