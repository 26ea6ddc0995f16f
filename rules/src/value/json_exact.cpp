// Compact JSON text that JSON.parse turns back into the very same value. The text only ever goes
// to JSON.parse, so it is written in UTF-16 with no escapes beyond what JSON requires.
#include <cmath>
#include <string>

#include "morvid/rules/json.hpp"
#include "value/js.hpp"
#include "value/json_exact.hpp"

namespace morvid {

namespace {

constexpr bool is_high(char16_t u) noexcept {
  return u >= 0xD800 && u <= 0xDBFF;
}
constexpr bool is_low(char16_t u) noexcept {
  return u >= 0xDC00 && u <= 0xDFFF;
}

void append_ascii(const char* s, Units& out) {
  while (*s != '\0') out.push_back(static_cast<char16_t>(*s++));
}

}  // namespace

bool write_exact_text(UnitsView s, Units& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back(u'"');
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t run = i;
    while (run < n && s[run] >= 0x20 && s[run] != u'"' && s[run] != u'\\' &&
           (s[run] < 0xD800 || s[run] > 0xDFFF))
      ++run;
    out.append(s.data() + i, run - i);
    i = run;
    if (i == n) break;
    const char16_t u = s[i];
    if (is_high(u) && i + 1 < n && is_low(s[i + 1])) {
      out.append(s.data() + i, 2);
      i += 2;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      return false;
    } else if (u == u'"' || u == u'\\') {
      out.push_back(u'\\');
      out.push_back(u);
      ++i;
    } else {  // a control character
      const char16_t esc[] = {u'\\',
                              u'u',
                              u'0',
                              u'0',
                              static_cast<char16_t>(kHex[u >> 4]),
                              static_cast<char16_t>(kHex[u & 15])};
      out.append(esc, 6);
      ++i;
    }
  }
  out.push_back(u'"');
  return true;
}

namespace {

bool write(const JsVal& v, Units& out) {
  switch (v.tag()) {
    case Tag::Undefined:
      return false;
    case Tag::Null:
      append_ascii("null", out);
      return true;
    case Tag::Bool:
      append_ascii(v.as_bool() ? "true" : "false", out);
      return true;
    case Tag::Number: {
      // "-0" would come back as -0 but the digits of -0 are "0"; NaN and the infinities have no
      // JSON form at all.
      const double d = v.as_number();
      if (!std::isfinite(d) || (d == 0 && std::signbit(d))) return false;
      append_ascii(num_to_string(d).c_str(), out);
      return true;
    }
    case Tag::String:
      return write_exact_text(v.as_string(), out);
    case Tag::Array: {
      out.push_back(u'[');
      bool first = true;
      for (const JsVal& e : v.as_array()) {
        if (!first) out.push_back(u',');
        first = false;
        if (!write(e, out)) return false;
      }
      out.push_back(u']');
      return true;
    }
    case Tag::Object: {
      out.push_back(u'{');
      bool first = true;
      for (const Entry& e : v.as_object()) {
        if (!first) out.push_back(u',');
        first = false;
        if (!write_exact_text(e.key, out)) return false;
        out.push_back(u':');
        if (!write(e.value, out)) return false;
      }
      out.push_back(u'}');
      return true;
    }
  }
  return false;
}

}  // namespace

bool write_exact_json(const JsVal& value, Units& out) {
  return write(value, out);
}

}  // namespace morvid
