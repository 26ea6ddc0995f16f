/*
 * Builds JSON text by appending to one string. separate() decides commas using a stack with one
 * flag per open container, which is true while that container is still empty, and after_key_ lets
 * the value that follows a key skip the comma. Callers pair each open with a close.
 */
#include "json_writer.hpp"

#include <charconv>
#include <cmath>

#include <unicode/utf8.h>

namespace morvid::ocr {

bool is_valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto length = static_cast<std::int64_t>(s.size());
  std::int64_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    // U8_NEXT moves i past one code point, or past the bad bytes, and sets c negative when the
    // sequence is ill-formed.
    U8_NEXT(p, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

void JsonWriter::separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // Top-level values have no entry on the stack, so they get no separator.
  if (!first_.empty()) {
    // In [1,2] the first value finds true and writes no comma; the second finds false and writes
    // ','.
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
}

void JsonWriter::open(char c) {
  separate();
  out_ += c;
  first_.push_back(true);
}

void JsonWriter::close(char c) {
  out_ += c;
  if (!first_.empty()) first_.pop_back();
}

void JsonWriter::key(std::string_view k) {
  // The key goes through string(), so it takes the comma itself; after_key_ then keeps the value
  // from taking one.
  string(k);
  out_ += ':';
  after_key_ = true;
}

void JsonWriter::string(std::string_view s) {
  separate();
  if (!is_valid_utf8(s)) {
    ok_ = false;
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out_ += '"';
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\r':
        out_ += "\\r";
        break;
      case '\t':
        out_ += "\\t";
        break;
      case '\b':
        out_ += "\\b";
        break;
      case '\f':
        out_ += "\\f";
        break;
      default:
        if (c < 0x20) {
          out_ += "\\u00";
          out_ += kHex[c >> 4];
          out_ += kHex[c & 0xF];
        } else {
          out_ += ch;
        }
    }
  }
  out_ += '"';
}

void JsonWriter::integer(std::int64_t v) {
  separate();
  out_ += std::to_string(v);
}

void JsonWriter::number(double v) {
  separate();
  if (!std::isfinite(v)) {
    ok_ = false;
    return;
  }
  // The shortest text that reads back as the same double.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

}  // namespace morvid::ocr
