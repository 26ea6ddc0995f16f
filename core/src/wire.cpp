#include "wire.hpp"
#include "utf8.hpp"

#include <cstring>

namespace morvid::core::wire {

void put_varint(std::vector<std::uint8_t>& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

void put_id(std::vector<std::uint8_t>& out, const Id16& id) {
  out.insert(out.end(), id.begin(), id.end());
}

void put_text(std::vector<std::uint8_t>& out, const std::string& text) {
  put_varint(out, text.size());
  out.insert(out.end(), text.begin(), text.end());
}

Fallible<std::uint8_t> Reader::byte() {
  if (remaining() < 1) return Failure{kEndedEarly};
  return bytes_[pos_++];
}

Fallible<Id16> Reader::id() {
  if (remaining() < 16) return Failure{kEndedEarly};
  Id16 id;
  std::memcpy(id.data(), bytes_.data() + pos_, id.size());
  pos_ += id.size();
  return id;
}

namespace {
// Reads a varint of at most `max_bytes`, whose last allowed byte may not exceed `last_max`.
// Only the minimal form is accepted: a final byte of zero after other bytes (a number padded
// with empty groups, such as 80 00 for zero) is over-long, so that every envelope has exactly
// one byte form.
Fallible<std::uint64_t> read_varint(std::span<const std::uint8_t> bytes, std::size_t& pos,
                                    int max_bytes, std::uint8_t last_max) {
  std::uint64_t v = 0;
  for (int i = 0; i < max_bytes; ++i) {
    if (pos >= bytes.size()) return Failure{kEndedEarly};
    const std::uint8_t b = bytes[pos++];
    if (i == max_bytes - 1 && b > last_max) return Failure{kVarintTooLong};
    v |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) {
      if (b == 0 && i > 0) return Failure{kVarintTooLong};
      return v;
    }
  }
  return Failure{kVarintTooLong};  // unreachable: the last byte's check stops the loop
}
}  // namespace

Fallible<std::uint64_t> Reader::varint64() {
  return read_varint(bytes_, pos_, 10, 0x01);
}

Fallible<std::uint32_t> Reader::varint32() {
  MORVID_TRY_INTO(const std::uint64_t v, read_varint(bytes_, pos_, 5, 0x0F));
  return static_cast<std::uint32_t>(v);
}

Fallible<std::int32_t> Reader::zigzag32() {
  MORVID_TRY_INTO(const std::uint32_t z, varint32());
  return unzigzag(z);
}

Fallible<bool> Reader::boolean() {
  MORVID_TRY_INTO(const std::uint8_t b, byte());
  if (b > 1) return Failure{kBadBool};
  return b == 1;
}

Fallible<std::string> Reader::text() {
  MORVID_TRY_INTO(const std::uint64_t len, varint64());
  if (len > remaining()) return Failure{kEndedEarly};
  const auto view = bytes_.subspan(pos_, static_cast<std::size_t>(len));
  if (!is_utf8(view)) return Failure{kBadUtf8};
  pos_ += view.size();
  return std::string(view.begin(), view.end());
}

}  // namespace morvid::core::wire
