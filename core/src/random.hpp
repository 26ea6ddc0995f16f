// The operating system's random source, for data keys and nonces.
#pragma once

#include <cstdint>
#include <span>

#include "morvid/core/fallible.hpp"

namespace morvid::core {

// Fills `out` from the operating system's random source, or fails with kRandomFailed.
Status fill_random(std::span<std::uint8_t> out);

}  // namespace morvid::core
