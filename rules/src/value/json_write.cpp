// JSON.stringify(value, null, 2), byte for byte.
#include <cmath>

#include "value/js.hpp"
#include "value/json_scalar.hpp"
#include "morvid/rules/json.hpp"

namespace morvid {

namespace {

// Two spaces per level, matching the indent argument 2.
void indent(int depth, std::string& out) { out.append(static_cast<std::size_t>(depth) * 2, ' '); }

}  // namespace

// Scalars return at once through write_json_scalar. Containers recurse at depth + 1 and close on
// their own line at `depth`. An Undefined array element prints as null, but Object entries with
// Undefined values are left out.
void write_pretty(const JsVal& v, int depth, std::string& out) {
  if (write_json_scalar(v, out)) return;
  switch (v.tag()) {
    case Tag::Array: {
      const Array& a = v.as_array();
      if (a.empty()) {
        out += "[]";
        return;
      }
      out += "[\n";
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (i) out += ",\n";
        indent(depth + 1, out);
        write_pretty(a[i], depth + 1, out);
      }
      out += '\n';
      indent(depth, out);
      out += ']';
      return;
    }
    case Tag::Object: {
      bool first = true;
      for (const Entry& e : v.as_object()) {
        if (e.value.is_undefined()) continue;
        out += first ? "{\n" : ",\n";
        first = false;
        indent(depth + 1, out);
        json_quote(e.key, out);
        out += ": ";
        write_pretty(e.value, depth + 1, out);
      }
      // No entry was written, either because there were none or because all were Undefined, so the
      // object prints as {}.
      if (first) {
        out += "{}";
        return;
      }
      out += '\n';
      indent(depth, out);
      out += '}';
      return;
    }
    default:  // scalars are written above
      return;
  }
}

std::string stringify_pretty(const JsVal& value) {
  std::string out;
  write_pretty(value, 0, out);
  return out;
}

}  // namespace morvid
