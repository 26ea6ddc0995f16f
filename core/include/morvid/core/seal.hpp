// Data keys and the sealing of events with XChaCha20-Poly1305.
//
// A sealed event is nonce (24 bytes) || ciphertext (as long as the plaintext) || tag (16 bytes):
// exactly 40 bytes longer than the plaintext. The associated data is bound into the tag but not
// stored; the caller supplies the same associated data to open.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "morvid/core/fallible.hpp"

namespace morvid::core {

inline constexpr std::size_t kKeyBytes = 32;
inline constexpr std::size_t kNonceBytes = 24;
inline constexpr std::size_t kTagBytes = 16;
inline constexpr std::size_t kSealOverhead = kNonceBytes + kTagBytes;
// The longest plaintext that may be sealed.
inline constexpr std::uint64_t kMaxPlaintextBytes = 274'877'906'879ULL;

// Failure texts.
inline constexpr const char* kRandomFailed = "the system random source failed";
inline constexpr const char* kSealingFailed = "sealing failed";
inline constexpr const char* kNotAuthentic = "the sealed event did not authenticate";
inline constexpr const char* kTooShort = "the sealed event is too short";

using Nonce = std::array<std::uint8_t, kNonceBytes>;

// A per-organisation data key: 32 secret bytes, wiped from memory when the key is destroyed.
class DataKey {
 public:
  // A fresh key from the system random source.
  static Fallible<DataKey> generate();
  // A key with the given bytes (known-answer tests, keys held elsewhere).
  static DataKey from_bytes(const std::array<std::uint8_t, kKeyBytes>& bytes);

  DataKey(const DataKey& other) = default;
  DataKey& operator=(const DataKey& other) = default;
  ~DataKey();

  const std::uint8_t* data() const { return bytes_.data(); }

 private:
  DataKey() = default;
  std::array<std::uint8_t, kKeyBytes> bytes_{};
};

// Seals `plaintext` under `key` with the given nonce and associated data, appending the sealed
// form to `out`. Fails with kSealingFailed (leaving `out` as it was) when the plaintext is longer
// than kMaxPlaintextBytes or the cipher refuses it.
Status seal_with_nonce(const DataKey& key, const Nonce& nonce,
                       std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> aad,
                       std::vector<std::uint8_t>& out);

// The sealed form as a new byte string.
Fallible<std::vector<std::uint8_t>> seal_with_nonce(const DataKey& key, const Nonce& nonce,
                                                    std::span<const std::uint8_t> plaintext,
                                                    std::span<const std::uint8_t> aad);

// Seals with a fresh nonce from the system random source (kRandomFailed if it fails).
Fallible<std::vector<std::uint8_t>> seal(const DataKey& key,
                                         std::span<const std::uint8_t> plaintext,
                                         std::span<const std::uint8_t> aad);

// Opens a sealed event, replacing the contents of `plaintext`. Fails with kTooShort below 40
// bytes and with kNotAuthentic when the tag does not match the key, bytes and associated data;
// nothing is decrypted then and `plaintext` is left empty.
Status open_into(const DataKey& key, std::span<const std::uint8_t> sealed,
                 std::span<const std::uint8_t> aad, std::vector<std::uint8_t>& plaintext);

// The opened plaintext as a new byte string, or the failure of open_into.
Fallible<std::vector<std::uint8_t>> open(const DataKey& key, std::span<const std::uint8_t> sealed,
                                         std::span<const std::uint8_t> aad);

}  // namespace morvid::core
