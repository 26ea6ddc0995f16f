// Rd: the archive byte reader, with the host ZIP library's cursor and bounds rules.
//
// Positions are relative to `zero` (the length of a detected prefix): position k is byte
// zero + k of the data. A position p is usable when p >= 0 and zero + p <= length; every read
// checks the position it would end at, so nothing outside the data is ever touched. Failing
// operations return false (the caller reports "zip-end-of-data") and leave the cursor alone.
#pragma once

#include <cstdint>
#include <span>

namespace morvid::zip {

using Bytes = std::span<const std::uint8_t>;

class Rd {
 public:
  explicit Rd(Bytes data) noexcept : data_(data) {}

  std::int64_t index = 0;  // current position (relative to zero)
  std::int64_t zero = 0;   // base offset: bytes before the archive proper

  std::int64_t length() const noexcept { return static_cast<std::int64_t>(data_.size()); }

  // Whether the reader may stand at `pos`.
  bool fits(std::int64_t pos) const noexcept { return pos >= 0 && zero + pos <= length(); }

  [[nodiscard]] bool set_index(std::int64_t pos) noexcept;
  [[nodiscard]] bool skip(std::int64_t n) noexcept { return set_index(index + n); }

  // Little-endian integer of n bytes (1..8) in the host's signed 32-bit arithmetic: fields of
  // 1 to 3 bytes are never negative, a 4-byte field is a signed 32-bit value, and an 8-byte
  // field yields the signed value of its low four bytes.
  [[nodiscard]] bool read_int(int n, std::int64_t& out) noexcept;

  // The next n bytes. For n <= 0 it yields nothing and moves the cursor by n (backwards),
  // which must stay a usable position.
  [[nodiscard]] bool read_data(std::int64_t n, Bytes& out) noexcept;

  // Whether the 4 bytes at `pos` are `sig`; the cursor does not move.
  [[nodiscard]] bool is_signature(std::int64_t pos, std::uint32_t sig, bool& match) const noexcept;

  // Reads 4 bytes at the cursor (advancing past them) and tells whether they are `sig`.
  [[nodiscard]] bool read_signature(std::uint32_t sig, bool& match) noexcept;

  // Scans the whole data backwards (ignoring `zero`) for `sig`; returns the last match's
  // offset minus zero, or -1 when absent.
  std::int64_t last_index_of_sig(std::uint32_t sig) const noexcept;

 private:
  std::uint32_t le32(std::int64_t pos) const noexcept;  // pos: absolute offset, 4 bytes present
  Bytes data_;
};

}  // namespace morvid::zip
