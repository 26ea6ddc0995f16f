/*
 * Turns rule outcomes into short text for test comparisons. run sends a call through the
 * dispatcher, shown maps a refusal to its prefixed code and a value to show, and show prints
 * values recursively in a compact JSON-like form.
 */
#include "test_util.hpp"

#include <cmath>

#include "value/js.hpp"
#include "value/val_ops.hpp"
#include "morvid/rules/call.hpp"

namespace morvid::testing {

std::string show(const JsVal& v) {
  std::string out;
  switch (v.tag()) {
    case Tag::Undefined: return "undefined";
    case Tag::Null: return "null";
    case Tag::Bool: return v.as_bool() ? "true" : "false";
    case Tag::Number: {
      double d = v.as_number();
      // Negative zero prints as -0 so expectations can tell it from 0, which num_to_string,
      // matching the runtime's String, prints as 0.
      if (d == 0 && std::signbit(d)) return "-0";
      return num_to_string(d);
    }
    case Tag::String: json_quote(v.as_string(), out); return out;
    case Tag::Array: {
      out = "[";
      for (std::size_t i = 0; i < v.as_array().size(); ++i) {
        if (i) out += ",";
        out += show(v.as_array()[i]);
      }
      return out + "]";
    }
    case Tag::Object: {
      out = "{";
      bool first = true;
      // Keys print in entry order, so expected object text must list keys in the order the rule
      // left them.
      for (const Entry& e : v.as_object()) {
        if (!first) out += ",";
        first = false;
        json_quote(e.key, out);
        out += ":" + show(e.value);
      }
      return out + "}";
    }
  }
  return out;
}

JsVal with_keys(JsVal base, std::string_view extra) {
  const JsVal more = J(extra);
  for (const Entry& e : more.as_object()) set_key(base, to_utf8(e.key), e.value);
  return base;
}

std::string shown(const Result<JsVal>& r) {
  if (!r.ok()) return (r.refusal().is_skip() ? "skip:" : "error:") + r.refusal().code();
  return show(r.value());
}

std::string run(std::string_view name, std::vector<JsVal> args) {
  return shown(call(name, std::move(args)));
}

}  // namespace morvid::testing
