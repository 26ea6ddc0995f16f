// How JSON.stringify writes a value that is not an Array or Object; shared by the pretty and the
// canonical writers.
#pragma once

#include <cmath>
#include <string>

#include "value/js.hpp"
#include "morvid/rules/val.hpp"

namespace morvid {

// Appends the text of a scalar and returns true; returns false (writing nothing) for an Array or
// an Object. Undefined is written "null", as inside arrays.
inline bool write_json_scalar(const JsVal& v, std::string& out) {
  switch (v.tag()) {
    case Tag::Undefined:
    case Tag::Null:
      out += "null";
      return true;
    case Tag::Bool:
      out += v.as_bool() ? "true" : "false";
      return true;
    case Tag::Number: {
      double d = v.as_number();
      out += std::isfinite(d) ? num_to_string(d) : "null";
      return true;
    }
    case Tag::String:
      json_quote(v.as_string(), out);
      return true;
    default:
      return false;
  }
}

}  // namespace morvid
