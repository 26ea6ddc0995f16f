/*
 * Turns property bytes into UTF-8: repair_utf8 copies each well-formed character's bytes as they
 * are and replaces each ill-formed sequence that U8_NEXT reports, while latin1_to_utf8 maps each
 * byte to the code point of the same value.
 */
#include "text.hpp"

#include <unicode/utf8.h>

namespace morvid::window_info {

std::string repair_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int64_t>(bytes.size());
  std::int64_t i = 0;
  while (i < length) {
    const std::int64_t start = i;
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    // U8_NEXT signals an ill-formed sequence with a negative c after moving i past it, so one
    // replacement is written per sequence and the loop always advances.
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes.data() + start, static_cast<std::size_t>(i - start));
    }
  }
  return out;
}

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out += ch;
    } else {
      // Bytes from 0x80 up become two bytes: 0xE9 gives 0xC3 0xA9.
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

}  // namespace morvid::window_info
