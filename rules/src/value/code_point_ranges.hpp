// Sorted tables of code-point ranges, as the Unicode table generators write them, and the one
// lookup they share.
#pragma once

#include <algorithm>
#include <span>

namespace morvid::unicode {

// Inclusive code-point range; tables are sorted and disjoint.
struct Range {
  char32_t first;
  char32_t last;
};

// Whether `cp` lies in one of the ranges of `table` (binary search).
inline bool in_ranges(std::span<const Range> table, char32_t cp) noexcept {
  const auto it = std::lower_bound(table.begin(), table.end(), cp,
                                   [](const Range& r, char32_t c) { return r.last < c; });
  return it != table.end() && it->first <= cp;
}

}  // namespace morvid::unicode
