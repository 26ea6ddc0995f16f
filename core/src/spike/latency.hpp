// Latency summaries of the spike benchmark's samples.
#pragma once

#include <cstdint>
#include <vector>

#include "morvid/core/spike.hpp"

namespace morvid::core {

// Summarises samples (microseconds): sorted ascending, p50 at index round((n-1)*0.5), p99 at
// round((n-1)*0.99), max the last.
Latency summarize_latency(std::vector<std::uint64_t> samples);

}  // namespace morvid::core
