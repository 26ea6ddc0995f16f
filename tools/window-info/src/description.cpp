/*
 * Looks a key up by linear scan in insertion order, so the first entry with that key wins.
 */
#include "morvid/window_info/description.hpp"

namespace morvid::window_info {

const Value* find(const Entries& entries, std::string_view key) noexcept {
  for (const auto& [k, v] : entries) {
    if (k == key) return &v;
  }
  return nullptr;
}

}  // namespace morvid::window_info
