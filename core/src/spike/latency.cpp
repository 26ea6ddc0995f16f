/*
 * Sorts a copy of the samples and picks percentiles by rounding (n-1)·q to an index. For 100
 * samples, last is 99, p50 is index llround(49.5)=50 and p99 is index llround(98.01)=98.
 */
#include <algorithm>
#include <cmath>

#include "morvid/core/spike.hpp"
#include "spike/latency.hpp"

namespace morvid::core {

Latency summarize_latency(std::vector<std::uint64_t> samples) {
  Latency l;
  if (samples.empty()) return l;
  std::sort(samples.begin(), samples.end());
  const std::size_t last = samples.size() - 1;
  const auto at = [&](double q) {
    const auto i = static_cast<std::size_t>(std::llround(static_cast<double>(last) * q));
    return samples[std::min(i, last)];
  };
  l.runs = samples.size();
  l.p50_us = at(0.5);
  l.p99_us = at(0.99);
  l.max_us = samples[last];
  return l;
}

}  // namespace morvid::core
