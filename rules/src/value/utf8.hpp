// Writing one code point as UTF-8, for readers and writers that build UTF-8 text themselves.
#pragma once

#include <cstddef>
#include <string>

namespace morvid {

// Appends the UTF-8 form of `cp` (at most U+10FFFF; a surrogate is written as it is).
void put_utf8(char32_t cp, std::string& out);

// One sequence of the WHATWG UTF-8 decoder, starting at s[i] (i < n, a byte of 0x80 or more):
// its length in bytes and its code point. An ill-formed sequence (`ok` false) stands for U+FFFD
// and is as long as the maximal subpart the decoder consumes; the byte after it is read again.
struct Utf8Sequence {
  std::size_t length;
  char32_t cp;
  bool ok;
};

inline Utf8Sequence utf8_sequence(const unsigned char* s, std::size_t i, std::size_t n) noexcept {
  const unsigned char b = s[i];
  std::size_t need;
  char32_t cp;
  // The bounds of the second byte depend on the first.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    cp = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    cp = b & 0x07;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return {1, 0xFFFD, false};
  }
  std::size_t j = i + 1;
  for (std::size_t k = 0; k < need; ++k, ++j) {
    if (j >= n || s[j] < lo || s[j] > hi) return {j - i, 0xFFFD, false};
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (s[j] & 0x3F);
  }
  return {j - i, cp, true};
}

}  // namespace morvid
