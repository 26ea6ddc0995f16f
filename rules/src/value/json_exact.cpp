// Compact JSON text that JSON.parse turns back into the very same value.
#include <cmath>

#include "value/js.hpp"
#include "morvid/rules/json.hpp"

namespace morvid {

namespace {

// Numbers JSON cannot carry unchanged: "-0" parses back as -0 but JSON.stringify-style text
// writes it "0", and NaN and the infinities have no JSON form at all.
bool exact_number(double d) noexcept {
  return std::isfinite(d) && !(d == 0 && std::signbit(d));
}

bool write_text(UnitsView s, std::string& out) {
  if (!well_formed(s)) return false;
  json_quote(s, out);
  return true;
}

bool write(const JsVal& v, std::string& out) {
  switch (v.tag()) {
    case Tag::Undefined:
      return false;
    case Tag::Null:
      out += "null";
      return true;
    case Tag::Bool:
      out += v.as_bool() ? "true" : "false";
      return true;
    case Tag::Number:
      if (!exact_number(v.as_number())) return false;
      out += num_to_string(v.as_number());
      return true;
    case Tag::String:
      return write_text(v.as_string(), out);
    case Tag::Array: {
      out += '[';
      bool first = true;
      for (const JsVal& e : v.as_array()) {
        if (!first) out += ',';
        first = false;
        if (!write(e, out)) return false;
      }
      out += ']';
      return true;
    }
    case Tag::Object: {
      out += '{';
      bool first = true;
      for (const Entry& e : v.as_object()) {
        if (!first) out += ',';
        first = false;
        if (!write_text(e.key, out)) return false;
        out += ':';
        if (!write(e.value, out)) return false;
      }
      out += '}';
      return true;
    }
  }
  return false;
}

}  // namespace

bool write_exact_json(const JsVal& value, std::string& out) { return write(value, out); }

}  // namespace morvid
