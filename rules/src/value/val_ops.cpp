/*
 * Implements the shared value helpers on top of get, find and the JsVal accessors; the only state
 * is array_or_empty's static empty Array.
 */
#include "value/val_ops.hpp"

#include <cmath>

namespace morvid {

bool same_id(const JsVal& a, const JsVal& b) {
  if (a.is_number() && b.is_number()) {
    const double x = a.as_number(), y = b.as_number();
    // NaN matches NaN here, and x == y already treats +0 and -0 as equal.
    return x == y || (std::isnan(x) && std::isnan(y));
  }
  return a == b;
}

bool finite_whole(const JsVal& v) {
  const double* d = v.if_number();
  return d && std::isfinite(*d) && std::trunc(*d) == *d;
}

UnitsView text_of(const JsVal& v, std::string_view key) {
  if (const Units* s = get(v, key).if_string()) return *s;
  return {};
}

const Array& array_or_empty(const JsVal& v) noexcept {
  static const Array kEmpty;
  const Array* a = v.if_array();
  return a ? *a : kEmpty;
}

void set_key(JsVal& o, std::string_view key, JsVal value) {
  if (JsVal* slot = find(o, key)) {
    *slot = std::move(value);
    return;
  }
  // A non-Object o is left unchanged.
  if (Object* entries = o.if_object())
    entries->push_back(Entry{ascii_units(key), std::move(value)});
}

}  // namespace morvid
