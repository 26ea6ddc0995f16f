// Window descriptions: what the platform layer hands to the window lister.
//
// A description is an ordered list of (key, value) entries, shaped like the window server's own
// per-window dictionaries, so that the lister's type tests ("present only if the key exists and
// the value has the expected type") run on the same data the platform gives. The first entry with
// a given key wins.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace morvid::window_info {

struct Value;
using Entries = std::vector<std::pair<std::string, Value>>;

// Integer, floating-point number, UTF-8 text, or a nested map.
struct Value {
  std::variant<std::int64_t, double, std::string, Entries> v;
};

using Description = Entries;
using WindowList = std::vector<Description>;  // front to back

// Keys the lister reads.
inline constexpr std::string_view kCGWindowLayer = "kCGWindowLayer";
inline constexpr std::string_view kCGWindowOwnerPID = "kCGWindowOwnerPID";
inline constexpr std::string_view kCGWindowOwnerName = "kCGWindowOwnerName";
inline constexpr std::string_view kCGWindowBounds = "kCGWindowBounds";
inline constexpr std::string_view kCGWindowNumber = "kCGWindowNumber";
inline constexpr std::string_view kCGWindowName = "kCGWindowName";

// The entry for `key`, or nullptr when there is none.
const Value* find(const Entries& entries, std::string_view key) noexcept;

}  // namespace morvid::window_info
