// Writing one code point as UTF-8, for readers and writers that build UTF-8 text themselves.
#pragma once

#include <string>

namespace morvid {

// Appends the UTF-8 form of `cp` (at most U+10FFFF; a surrogate is written as it is).
void put_utf8(char32_t cp, std::string& out);

}  // namespace morvid
