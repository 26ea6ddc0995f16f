// ByteCursor: the archive byte reader, with the host ZIP library's cursor and bounds rules.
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

class ByteCursor {
 public:
  explicit ByteCursor(Bytes data) noexcept : data_(data) {}

  // The current position (relative to zero).
  std::int64_t index() const noexcept { return index_; }
  // The base offset: bytes before the archive proper.
  std::int64_t zero() const noexcept { return zero_; }
  // Sets the base offset once the prefix before the archive is known.
  void set_zero(std::int64_t zero) noexcept { zero_ = zero; }

  std::int64_t length() const noexcept { return static_cast<std::int64_t>(data_.size()); }

  // Whether the reader may stand at `pos`.
  bool fits(std::int64_t pos) const noexcept { return pos >= 0 && zero_ + pos <= length(); }

  [[nodiscard]] bool set_index(std::int64_t pos) noexcept {
    if (!fits(pos)) return false;
    index_ = pos;
    return true;
  }
  [[nodiscard]] bool skip(std::int64_t n) noexcept { return set_index(index_ + n); }

  // Little-endian integer of n bytes (1..8) in the host's signed 32-bit arithmetic: fields of
  // 1 to 3 bytes are never negative, a 4-byte field is a signed 32-bit value, and an 8-byte
  // field yields the signed value of its low four bytes.
  [[nodiscard]] bool read_int(int n, std::int64_t& out) noexcept {
    if (n < 1 || n > 8 || index_ < 0 || !fits(index_ + n)) return false;
    const std::uint8_t* p = data_.data() + zero_ + index_;
    // Shifting left by 8 in 32-bit arithmetic keeps only the low four bytes.
    std::uint32_t v = 0;
    for (int i = n < 4 ? n - 1 : 3; i >= 0; --i) v = (v << 8) | p[i];
    out = n < 4 ? static_cast<std::int64_t>(v)
                : static_cast<std::int64_t>(static_cast<std::int32_t>(v));
    index_ += n;
    return true;
  }

  // The next n bytes. For n <= 0 it yields nothing and moves the cursor by n (backwards),
  // which must stay a usable position.
  [[nodiscard]] bool read_data(std::int64_t n, Bytes& out) noexcept {
    if (index_ < 0 || !fits(index_ + n)) return false;
    if (n > 0)
      out = data_.subspan(static_cast<std::size_t>(zero_ + index_), static_cast<std::size_t>(n));
    else
      out = {};
    index_ += n;
    return true;
  }

  // Whether the 4 bytes at `pos` are `sig`; the cursor does not move.
  [[nodiscard]] bool is_signature(std::int64_t pos, std::uint32_t sig, bool& match) const noexcept;

  // Reads 4 bytes at the cursor (advancing past them) and tells whether they are `sig`.
  [[nodiscard]] bool read_signature(std::uint32_t sig, bool& match) noexcept {
    if (index_ < 0 || !fits(index_ + 4)) return false;
    match = le32(zero_ + index_) == sig;
    index_ += 4;
    return true;
  }

  // Scans the whole data backwards (ignoring the base offset) for `sig`; returns the last
  // match's offset minus the base offset, or -1 when absent.
  std::int64_t last_index_of_sig(std::uint32_t sig) const noexcept;

 private:
  // pos: absolute offset with 4 bytes present.
  std::uint32_t le32(std::int64_t pos) const noexcept {
    const std::uint8_t* p = data_.data() + pos;
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
  }
  Bytes data_;
  std::int64_t index_ = 0;
  std::int64_t zero_ = 0;
};

}  // namespace morvid::zip
