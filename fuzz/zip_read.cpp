// The ZIP reader as packages use it: load, the declared-size bounds, then inflate_entry of every
// entry under the package limits with one shared budget.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_input.hpp"
#include "formats/inflate.hpp"
#include "formats/zip_limits.hpp"
#include "formats/zip_read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvid;
  // Any refusal from `load` must carry a `zip-` code; any other code counts as broken.
  auto zip = zip::load(zip::Bytes(data, size));
  if (!zip.ok()) {
    const Refusal& r = zip.refusal();
    fuzz::expect(r.is_error() && r.code().starts_with("zip-"), "load refuses with a zip- code");
    return 0;
  }
  const zip::Limits& limits = zip::kPackageLimits;
  // An engaged result means a declared size broke the package limits, and that is checked before
  // anything is inflated.
  if (auto bounds = zip::assert_bounds(zip.value(), limits)) {
    fuzz::expect(bounds->is_error() && bounds->code().starts_with("bounds-"),
                 "bounds refuse with a bounds- code");
    return 0;
  }
  // This one budget is passed by pointer to every `inflate_entry` call. That is why a
  // `too-large-total` refusal can come on a later entry even when each entry fits its own limit.
  std::int64_t budget = limits.total_bytes;
  for (const auto& [name, entry] : zip.value().files) {
    // Directory entries are never inflated and take nothing from the budget.
    if (entry.directory) continue;
    // The limit may differ by entry name. The length check below uses the same value.
    const std::int64_t limit = zip::entry_limit(limits, name);
    auto bytes = zip::inflate_entry(entry, limit, &budget);
    if (!bytes.ok()) {
      const std::string& code = bytes.refusal().code();
      fuzz::expect(bytes.refusal().is_error() &&
                       (code == "zip-size-mismatch" || code == "too-large-entry" ||
                        code == "too-large-total"),
                   "inflate refuses with its own codes");
      // Any entries after a refusal are never read.
      break;  // the package read stops at the first refusal
    }
    const auto n = static_cast<std::int64_t>(bytes.value().size());
    fuzz::expect(n <= limit, "an entry never inflates past its limit");
    // An entry with no data must inflate to zero bytes. One with data must match its declared size
    // exactly.
    fuzz::expect(entry.has_data ? n == entry.size : n == 0, "inflated length is the declared size");
  }
  return 0;
}
