// Arguments and report texts shared by the four event-store exports (selftest.cpp,
// run_spike.cpp, selftest_async.cpp, run_spike_async.cpp). Readers run on the JavaScript thread
// and throw TypeErrors; the report texts may run on any thread.
#pragma once

#include <napi.h>

#include <string>

#include "morvid/core/spike.hpp"

namespace morvid::bridge {

// The directory argument. A name with an unpaired surrogate cannot name a real directory; its
// UTF-8 form would name another one (U+FFFD in its place), so the report says so instead.
struct Directory {
  std::string path;
  bool well_formed = true;
};

// Argument 0 as a directory; TypeError unless a string.
Directory directory_argument(const Napi::CallbackInfo& info);

// Arguments (directory, count, platform) of runSpike and runSpikeAsync, with the cache setting
// read from the environment now. Throws "not enough arguments" for fewer than three. The
// count is truncated toward zero, NaN and negatives give 0, values beyond the range saturate.
core::SpikeOptions spike_options(const Napi::CallbackInfo& info, Directory& dir);

// The self-test's JSON report for `dir`.
std::string selftest_text(const Directory& dir);

// The benchmark's JSON report; the benchmark database is deleted afterwards.
std::string spike_text(const Directory& dir, const core::SpikeOptions& options);

}  // namespace morvid::bridge
