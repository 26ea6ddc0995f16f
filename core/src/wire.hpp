// Primitive readers and writers of the envelope's binary form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "morvid/core/envelope.hpp"
#include "morvid/core/fallible.hpp"

namespace morvid::core::wire {

// Decoding failure texts.
inline constexpr const char* kEndedEarly = "the envelope ended before all its fields were read";
inline constexpr const char* kVarintTooLong = "the envelope holds a number that is too long";
inline constexpr const char* kBadBool = "the envelope holds a flag that is neither 0 nor 1";
inline constexpr const char* kBadUtf8 = "the envelope holds a text that is not UTF-8";
inline constexpr const char* kBadVariant = "the envelope names an unknown kind of event";

void put_varint(std::vector<std::uint8_t>& out, std::uint64_t v);
inline std::uint32_t zigzag(std::int32_t n) {
  return (static_cast<std::uint32_t>(n) << 1) ^ static_cast<std::uint32_t>(n >> 31);
}
inline std::int32_t unzigzag(std::uint32_t z) {
  return static_cast<std::int32_t>((z >> 1) ^ (~(z & 1) + 1));
}
void put_id(std::vector<std::uint8_t>& out, const Id16& id);
void put_text(std::vector<std::uint8_t>& out, const std::string& text);

// A cursor over untrusted bytes; every read is bounds-checked and fails instead of overrunning.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  Fallible<std::uint8_t> byte();
  Fallible<Id16> id();
  // Varints in their minimal form only (no trailing zero group).
  Fallible<std::uint64_t> varint64();  // at most 10 bytes; the 10th may only hold bit 63
  Fallible<std::uint32_t> varint32();  // at most 5 bytes; the 5th may not exceed 15
  Fallible<std::int32_t> zigzag32();
  Fallible<bool> boolean();
  Fallible<std::string> text();

  std::size_t remaining() const { return bytes_.size() - pos_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

}  // namespace morvid::core::wire
