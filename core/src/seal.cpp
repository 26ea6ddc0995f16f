// XChaCha20-Poly1305 sealing and opening through libsodium.
#include "morvid/core/seal.hpp"
#include "random.hpp"

#include <sodium.h>

#include <cstring>

namespace morvid::core {

namespace {

// libsodium picks its fastest implementations in sodium_init; the AEAD functions are correct
// without it, so a failed initialisation only costs speed.
void init_sodium_once() {
  // A function-local static is initialised exactly once, even under concurrent first calls, so
  // sodium_init runs a single time per process.
  static const int initialised = sodium_init();
  (void)initialised;
}

}  // namespace

// sodium_memzero wipes the key bytes in a way the compiler may not optimise away, so the key does
// not outlive the object in freed memory.
DataKey::~DataKey() {
  sodium_memzero(bytes_.data(), bytes_.size());
}

Fallible<DataKey> DataKey::generate() {
  DataKey key;
  // On failure the partly filled key is destroyed here, and its destructor zeroes it before the
  // failure is returned.
  MORVID_TRY(fill_random(key.bytes_));
  return key;
}

DataKey DataKey::from_bytes(const std::array<std::uint8_t, kKeyBytes>& bytes) {
  DataKey key;
  key.bytes_ = bytes;
  return key;
}

Status seal_with_nonce(const DataKey& key, const Nonce& nonce,
                       std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> aad,
                       std::vector<std::uint8_t>& out) {
  init_sodium_once();
  // Two size limits apply: the store's own kMaxPlaintextBytes and libsodium's per-message maximum.
  // Either one refuses the plaintext before out is touched.
  if (plaintext.size() > kMaxPlaintextBytes ||
      plaintext.size() > crypto_aead_xchacha20poly1305_ietf_messagebytes_max()) {
    return Failure{kSealingFailed};
  }
  const std::size_t start = out.size();
  // Output is appended after whatever out already holds, laid out as nonce, then ciphertext, then
  // tag. seal_all relies on this to build one contiguous log.
  out.resize(start + plaintext.size() + kSealOverhead);
  std::uint8_t* dst = out.data() + start;
  std::memcpy(dst, nonce.data(), nonce.size());
  unsigned long long written = 0;
  const int rc = crypto_aead_xchacha20poly1305_ietf_encrypt(
      dst + kNonceBytes, &written, plaintext.data(), plaintext.size(), aad.data(), aad.size(),
      nullptr, nonce.data(), key.data());
  if (rc != 0 || written != plaintext.size() + kTagBytes) {
    // Truncates back to the original length, so earlier content in out survives a failed seal.
    out.resize(start);
    return Failure{kSealingFailed};
  }
  return Status::success();
}

Fallible<std::vector<std::uint8_t>> seal_with_nonce(const DataKey& key, const Nonce& nonce,
                                                    std::span<const std::uint8_t> plaintext,
                                                    std::span<const std::uint8_t> aad) {
  std::vector<std::uint8_t> out;
  MORVID_TRY(seal_with_nonce(key, nonce, plaintext, aad, out));
  return out;
}

Fallible<std::vector<std::uint8_t>> seal(const DataKey& key,
                                         std::span<const std::uint8_t> plaintext,
                                         std::span<const std::uint8_t> aad) {
  Nonce nonce;
  // XChaCha20's long nonce makes a random nonce per message acceptable, so seal needs no counter.
  MORVID_TRY(fill_random(nonce));
  return seal_with_nonce(key, nonce, plaintext, aad);
}

Status open_into(const DataKey& key, std::span<const std::uint8_t> sealed,
                 std::span<const std::uint8_t> aad, std::vector<std::uint8_t>& plaintext) {
  init_sodium_once();
  // Cleared first so that every failure path leaves plaintext empty.
  plaintext.clear();
  // Checked before any subtraction, so a short input cannot make the unsigned sizes below wrap
  // around.
  if (sealed.size() < kSealOverhead) return Failure{kTooShort};
  const std::size_t body = sealed.size() - kNonceBytes;  // ciphertext and tag
  plaintext.resize(body - kTagBytes);
  unsigned long long written = 0;
  // libsodium checks the tag before it decrypts anything.
  const int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
      plaintext.data(), &written, nullptr, sealed.data() + kNonceBytes, body, aad.data(),
      aad.size(), sealed.data(), key.data());
  if (rc != 0 || written != body - kTagBytes) {
    // On a bad tag, wrong key or wrong associated data, the caller gets an empty buffer and never
    // any unauthenticated bytes.
    plaintext.clear();
    return Failure{kNotAuthentic};
  }
  return Status::success();
}

Fallible<std::vector<std::uint8_t>> open(const DataKey& key, std::span<const std::uint8_t> sealed,
                                         std::span<const std::uint8_t> aad) {
  std::vector<std::uint8_t> plaintext;
  MORVID_TRY(open_into(key, sealed, aad, plaintext));
  return plaintext;
}

}  // namespace morvid::core
