/*
 * Reads the directory, count and platform arguments on the JavaScript thread and turns a malformed
 * directory into a failure report instead of running the self-test or benchmark.
 * directory_argument records both the UTF-8 path and whether the UTF-16 text was well formed;
 * spike_options fills SpikeOptions from it, and both text functions check that flag before calling
 * a core report.
 */
#include "store_args.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "js_args.hpp"
#include "morvid/core/selftest.hpp"
#include "morvid/rules/val.hpp"

namespace morvid::bridge {

namespace {

constexpr const char* kBadDirectoryText = "the directory name is not well-formed text";

std::uint64_t count_argument(const Napi::CallbackInfo& info, std::size_t i) {
  if (!info[i].IsNumber()) type_error(info.Env(), "the count must be a number");
  const double v = info[i].As<Napi::Number>().DoubleValue();
  // NaN is tested first because it fails every comparison and would otherwise reach the cast.
  if (std::isnan(v) || v <= 0) return 0;
  // The literal is 2^64; casting a double at or above it to uint64 is undefined, so it saturates.
  // Example: 3.9 gives 3.
  if (v >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(v);
}

std::optional<std::string> cache_setting() {
  // Read on the JavaScript thread, where the host changes the environment.
  const char* v = std::getenv(std::string(core::kSpikeCacheVariable).c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

}  // namespace

Directory directory_argument(const Napi::CallbackInfo& info) {
  const Napi::String s = string_argument(info, 0, "the directory must be a string");
  // Read once as UTF-16; the UTF-8 path puts U+FFFD for an unpaired surrogate, as the host would.
  const Units units = s.Utf16Value();
  return Directory{to_utf8(units), well_formed(units)};
}

core::SpikeOptions spike_options(const Napi::CallbackInfo& info, Directory& dir) {
  need_arguments(info, 3);
  core::SpikeOptions o;
  dir = directory_argument(info);
  o.directory = dir.path;
  o.count = count_argument(info, 1);
  o.platform = string_argument(info, 2, "the platform must be a string").Utf8Value();
  o.cache_kb_setting = cache_setting();
  return o;
}

std::string selftest_text(const Directory& dir) {
  if (!dir.well_formed) return core::selftest_json(core::Failure{kBadDirectoryText});
  return core::selftest_report(dir.path);
}

std::string spike_text(const Directory& dir, const core::SpikeOptions& options) {
  if (!dir.well_formed) return core::spike_json(core::Failure{kBadDirectoryText});
  return core::spike_report(options);
}

}  // namespace morvid::bridge
