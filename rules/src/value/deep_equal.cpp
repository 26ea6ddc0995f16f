/*
 * Compares two values by tag, recursing through arrays element by element and through objects
 * entry by entry. The Equality passed in goes unchanged into every recursive call. Its number rule
 * matters only at Number leaves. Its undefined-entries rule picks, for each object, between an
 * in-order match of all entries and a match by key that ignores entries holding Undefined.
 */
#include "value/deep_equal.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace morvid {

namespace {

bool numbers_equal(double x, double y, NumberEquality how) noexcept {
  switch (how) {
    case NumberEquality::Ieee:
      return x == y;
    case NumberEquality::NanSame:
      return x == y || (std::isnan(x) && std::isnan(y));
    case NumberEquality::Bits:
      // Comparing raw bits means -0 and +0 differ, and two NaNs are equal only when their payloads
      // match too.
      return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
  }
  // Reached only for a value outside the three named ones.
  return false;
}

bool entries_in_order(const Object& x, const Object& y, Equality how) noexcept {
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (x[i].key != y[i].key || !deep_equal(x[i].value, y[i].value, how)) return false;
  return true;
}

// Worked: {a:1, b:undefined} and {a:1} each have one defined entry, so they pass the count check
// and then match by key.
bool defined_entries_in_any_order(const Object& x, const Object& y, Equality how) noexcept {
  auto defined = [](const Entry& e) { return !e.value.is_undefined(); };
  if (std::count_if(x.begin(), x.end(), defined) != std::count_if(y.begin(), y.end(), defined))
    return false;
  auto matches = [&](const Entry& e, const Entry& f) {
    return f.key == e.key && !f.value.is_undefined() && deep_equal(e.value, f.value, how);
  };
  for (std::size_t i = 0; i < x.size(); ++i) {
    const Entry& e = x[i];
    if (e.value.is_undefined()) continue;
    // Objects compared this way usually keep one key order: try the same place first.
    if (i < y.size() && matches(e, y[i])) continue;
    // Otherwise the whole of y is scanned, so entries in a different order cost a quadratic search
    // at worst.
    if (!std::any_of(y.begin(), y.end(), [&](const Entry& f) { return matches(e, f); }))
      return false;
  }
  return true;
}

}  // namespace

bool deep_equal(const JsVal& a, const JsVal& b, Equality how) noexcept {
  // Differing tags never compare equal, so Null differs from Undefined and 1 differs from true
  // under every Equality.
  if (a.tag() != b.tag()) return false;
  switch (a.tag()) {
    case Tag::Undefined:
    case Tag::Null:
      return true;
    case Tag::Bool:
      return a.as_bool() == b.as_bool();
    case Tag::Number:
      return numbers_equal(a.as_number(), b.as_number(), how.numbers);
    case Tag::String:
      return a.as_string() == b.as_string();
    case Tag::Array: {
      const Array& x = a.as_array();
      const Array& y = b.as_array();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!deep_equal(x[i], y[i], how)) return false;
      return true;
    }
    case Tag::Object:
      return how.undefined_entries == UndefinedEntries::Kept
                 ? entries_in_order(a.as_object(), b.as_object(), how)
                 : defined_entries_in_any_order(a.as_object(), b.as_object(), how);
  }
  return false;
}

}  // namespace morvid
