// Package limits: how much a package may hold before it is refused.
#pragma once

#include <cstdint>
#include <optional>

#include "morvid/rules/result.hpp"
#include "morvid/rules/val.hpp"
#include "formats/zip_read.hpp"

namespace morvid::zip {

struct Limits {
  std::int64_t max_entries = 2000;             // non-directory entries in one archive
  std::int64_t entry_bytes = 67108864;         // largest inflated size of one entry (64 MiB)
  std::int64_t manifest_bytes = 67108864;      // same for "manifest.json"; 0: entry_bytes applies
  std::int64_t total_bytes = 805306368;        // sum of declared sizes of all entries (768 MiB)
  std::int64_t max_package_bytes = 536870912;  // largest archive accepted (512 MiB)
};

// The one limit set packages are read with.
inline constexpr Limits kPackageLimits{};

// The inflation limit for the entry called `name`: the manifest limit for exactly
// "manifest.json" (unless that limit is 0), else the entry limit.
std::int64_t entry_limit(const Limits& limits, UnitsView name) noexcept;

// Checks the declared sizes before anything is inflated. Nothing when within the limits, else
// error "bounds-entries" (more non-directory entries than allowed), "bounds-entry" (a declared
// size above its entry_limit) or "bounds-total" (declared sizes adding up past the total),
// found in file-map order. Negative declared sizes are skipped.
std::optional<Refusal> assert_bounds(const Zip& zip, const Limits& limits);

}  // namespace morvid::zip
