/*
 * Checks the String case first and returns a copy. Every other scalar maps to fixed ASCII text or
 * num_to_units, and anything else falls back to 'undefined'.
 */
#include "value/string_of.hpp"

#include "value/js.hpp"

namespace morvid {

Units string_of(const JsVal& v) {
  if (const Units* s = v.if_string()) return *s;
  if (v.is_null()) return ascii_units("null");
  if (v.is_bool()) return ascii_units(v.as_bool() ? "true" : "false");
  if (v.is_number()) return num_to_units(v.as_number());
  return ascii_units("undefined");
}

}  // namespace morvid
