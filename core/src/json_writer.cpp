/*
 * Writes JSON text: strings escaped with invalid UTF-8 replaced, finite numbers in shortest form,
 * and objects whose members are held as already-encoded value text under their keys and joined
 * only when text() is called.
 */
#include "json_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <span>

#include "morvid/core/envelope.hpp"
#include "utf8.hpp"

namespace morvid::core::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Length of the well-formed UTF-8 sequence at the front of `s`, or 0.
std::size_t utf8_sequence(std::string_view s) {
  const auto lead = static_cast<unsigned char>(s[0]);
  // The lead byte fixes the length: 0xC2 gives 2, 0xE2 gives 3 and 0xF0 gives 4. Continuation
  // bytes 0x80 to 0xBF give 0, and so does a sequence cut short by the end of the text.
  const std::size_t len = lead < 0xC0 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (len == 0 || len > s.size()) return 0;
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return is_utf8(std::span<const std::uint8_t>(p, len)) ? len : 0;
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t len = utf8_sequence(text.substr(i));
      // A bad lead byte or malformed sequence costs one byte. That byte becomes the replacement
      // character U+FFFD, and scanning resumes at the next byte.
      if (len == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.append(text.substr(i, len));
        i += len;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
}

void append_number(std::string& out, double v) {
  // NaN and infinities have no JSON form, so they are written as 0.
  if (!std::isfinite(v)) v = 0;
  if (v == 0) v = 0;  // no "-0"
  char buf[32];
  // std::to_chars without a format gives the shortest text that reads back to the same double.
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

Object& Object::set(std::string key, double v) {
  std::string s;
  append_number(s, v);
  // A repeated key replaces the earlier value.
  fields_.insert_or_assign(std::move(key), std::move(s));
  return *this;
}

Object& Object::set(std::string key, std::uint64_t v) {
  fields_.insert_or_assign(std::move(key), std::to_string(v));
  return *this;
}

Object& Object::set(std::string key, std::int64_t v) {
  fields_.insert_or_assign(std::move(key), std::to_string(v));
  return *this;
}

Object& Object::set(std::string key, bool v) {
  fields_.insert_or_assign(std::move(key), v ? "true" : "false");
  return *this;
}

Object& Object::set(std::string key, std::string_view v) {
  std::string s;
  append_string(s, v);
  fields_.insert_or_assign(std::move(key), std::move(s));
  return *this;
}

// The nested object's text is taken now, so later changes to `v` do not reach this field.
Object& Object::set(std::string key, const Object& v) {
  fields_.insert_or_assign(std::move(key), v.text());
  return *this;
}

std::string Object::text() const {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : fields_) {
    if (!first) out.push_back(',');
    first = false;
    append_string(out, key);
    out.push_back(':');
    out += value;
  }
  out.push_back('}');
  return out;
}

}  // namespace morvid::core::json
