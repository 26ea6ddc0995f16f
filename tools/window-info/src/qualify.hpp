// The per-window tests shared by every mode.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "morvid/window_info/description.hpp"
#include "morvid/window_info/lister.hpp"

namespace morvid::window_info {

// A window that passed the tests, with the values the output lines need. The views point into
// the description it came from.
struct Qualified {
  std::int64_t number = 0;
  std::string_view owner;
  std::string_view name;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool has_height = false;  // "Height" was present in the bounds
};

// True when `owner` is in the exclusion set of `mode` (exact, case-sensitive).
bool excluded(std::string_view owner, Mode mode) noexcept;

// Runs the window walk's tests on one description, in their fixed order.
std::optional<Qualified> qualify(const Description& description, Mode mode,
                                 std::int32_t pid) noexcept;

// `value` truncated toward zero, or nothing when it is not finite or beyond the signed 64-bit
// range.
std::optional<std::int64_t> truncate_to_int(double value) noexcept;

}  // namespace morvid::window_info
