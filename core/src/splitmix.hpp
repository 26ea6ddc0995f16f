// splitmix64: the benchmark's deterministic source of identifiers, serials, choices and nonces.
#pragma once

#include <cstdint>

namespace morvid::core {

// The splitmix64 output function of state `x` after one step: a bijection on 64-bit values.
constexpr std::uint64_t splitmix64_mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// The splitmix64 sequence from a starting state.
class SplitMix64 {
 public:
  explicit constexpr SplitMix64(std::uint64_t state) : state_(state) {}
  constexpr std::uint64_t next() {
    const std::uint64_t out = splitmix64_mix(state_);
    state_ += 0x9E3779B97F4A7C15ULL;
    return out;
  }

 private:
  std::uint64_t state_;
};

}  // namespace morvid::core
