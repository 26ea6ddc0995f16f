// UTF-8 validation shared by the envelope decoder, the wire reader and the JSON writer.
#pragma once

#include <cstdint>
#include <span>

namespace morvid::core {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_utf8(std::span<const std::uint8_t> text) noexcept;

}  // namespace morvid::core
