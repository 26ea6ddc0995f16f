/*
 * Refuses a package by its declared sizes before anything is inflated. assert_bounds first counts
 * the non-directory entries, then walks the file map, checking each size against entry_limit and
 * the running sum against the total.
 */
#include "formats/zip_limits.hpp"
#include "morvid/rules/codes.hpp"

namespace morvid::zip {

std::int64_t entry_limit(const Limits& limits, UnitsView name) noexcept {
  if (name == u"manifest.json" && limits.manifest_bytes != 0) return limits.manifest_bytes;
  return limits.entry_bytes;
}

std::optional<Refusal> assert_bounds(const Zip& zip, const Limits& limits) {
  std::int64_t files = 0;
  for (const auto& [name, e] : zip.files)
    if (!e.directory) ++files;
  if (files > limits.max_entries) return Refusal::error(code::bounds_entries);

  std::int64_t sum = 0;
  for (const auto& [name, e] : zip.files) {
    // Directories, entries without data and negative sizes are checked against neither limit and
    // add nothing to the sum.
    if (e.directory || !e.has_data || e.size < 0) continue;
    if (e.size > entry_limit(limits, name)) return Refusal::error(code::bounds_entry);
    sum += e.size;  // each size is below 2^31, so the sum cannot overflow
    if (sum > limits.total_bytes) return Refusal::error(code::bounds_total);
  }
  return std::nullopt;
}

}  // namespace morvid::zip
