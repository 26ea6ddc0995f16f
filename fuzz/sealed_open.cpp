// The sealed store's read path: open a sealed event, then decode the envelope inside (as the
// history and rebuild queries do).
//
// Input: a mode byte, a position byte, then the rest. Mode bit 0 clear: the rest is a sealed
// event from outside, which must never open (nobody outside holds the key). Set: the rest is a
// plaintext that is sealed here, optionally damaged at the position (mode bit 1), and opened
// again: damaged bytes never open, undamaged ones give the plaintext back.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_input.hpp"
#include "morvid/core/envelope.hpp"
#include "morvid/core/seal.hpp"

namespace {

using namespace morvid;

const core::DataKey& key() {
  static const core::DataKey k = core::DataKey::from_bytes({0x6b, 0x65, 0x79, 1, 2, 3, 4, 5, 6, 7,
                                                            8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
                                                            18, 19, 20, 21, 22, 23, 24, 25, 26,
                                                            27, 28, 29});
  return k;
}

constexpr std::string_view kAad = "org:e0|partition:1|event:0001";

std::span<const std::uint8_t> aad() {
  return {reinterpret_cast<const std::uint8_t*>(kAad.data()), kAad.size()};
}

void decode_opened(const std::vector<std::uint8_t>& plain) {
  auto env = core::decode_envelope(plain);
  if (!env.ok()) return;
  auto again = core::encode_envelope(env.value());
  fuzz::expect(again.ok() && again.value().size() <= plain.size(), "opened envelope encodes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t mode = data[0], at = data[1];
  const std::span<const std::uint8_t> rest(data + 2, size - 2);
  if ((mode & 1) == 0) {
    auto opened = core::open(key(), rest, aad());
    fuzz::expect(!opened.ok(), "outside bytes never authenticate");
    fuzz::expect(opened.error() == (rest.size() < core::kSealOverhead ? core::kTooShort
                                                                      : core::kNotAuthentic),
                 "open fails with its own text");
    return 0;
  }
  core::Nonce nonce{};
  nonce[0] = at;
  auto sealed = core::seal_with_nonce(key(), nonce, rest, aad());
  fuzz::expect(sealed.ok() && sealed.value().size() == rest.size() + core::kSealOverhead,
               "sealing adds 40 bytes");
  std::vector<std::uint8_t> bytes = std::move(sealed).value();
  const bool damaged = (mode & 2) != 0;
  if (damaged) bytes[at % bytes.size()] ^= static_cast<std::uint8_t>(1 + (mode >> 2));
  auto opened = core::open(key(), bytes, aad());
  if (damaged) {
    fuzz::expect(!opened.ok() && opened.error() == core::kNotAuthentic, "damage never opens");
    return 0;
  }
  fuzz::expect(opened.ok() && opened.value() == std::vector<std::uint8_t>(rest.begin(), rest.end()),
               "sealed bytes open to the plaintext");
  decode_opened(opened.value());
  return 0;
}
