// The event envelope decoder: total on any bytes, and whatever decodes has exactly one byte form
// (encoding it again gives the bytes it was read from).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_input.hpp"
#include "morvid/core/envelope.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvid;
  auto env = core::decode_envelope(std::span<const std::uint8_t>(data, size));
  if (!env.ok()) return 0;
  auto again = core::encode_envelope(env.value());
  fuzz::expect(again.ok(), "a decoded envelope encodes");
  const std::vector<std::uint8_t>& bytes = again.value();
  fuzz::expect(bytes.size() <= size && std::equal(bytes.begin(), bytes.end(), data),
               "a decoded envelope encodes to the bytes it was read from");
  return 0;
}
