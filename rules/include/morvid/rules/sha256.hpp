// SHA-256 (FIPS 180-4) as lowercase hexadecimal text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace morvid {

// 64 lowercase hexadecimal digits of the SHA-256 of the bytes.
std::string sha256_hex(const void* data, std::size_t size);
inline std::string sha256_hex(std::string_view bytes) { return sha256_hex(bytes.data(), bytes.size()); }

// Incremental SHA-256 for inputs fed in pieces.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(const void* data, std::size_t size);
  // Finishes and returns the hex digest; the object must not be used afterwards.
  std::string hex();

 private:
  void* ctx_;
};

}  // namespace morvid
