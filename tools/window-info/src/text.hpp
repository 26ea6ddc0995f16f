// Text conversions for window properties, which arrive as bytes in a declared encoding.
#pragma once

#include <string>
#include <string_view>

namespace morvid::window_info {

// `bytes` as well-formed UTF-8: each maximal ill-formed subsequence becomes U+FFFD.
std::string repair_utf8(std::string_view bytes);

// ISO 8859-1 bytes (the X STRING encoding) as UTF-8.
std::string latin1_to_utf8(std::string_view bytes);

}  // namespace morvid::window_info
