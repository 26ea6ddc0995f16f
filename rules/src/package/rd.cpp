/*
 * Implements Rd's cursor reads over one byte span. Each read first asks fits whether the position
 * it would end at is usable. It then reads from data offset zero + index and only afterwards moves
 * the cursor, so a failed read leaves the cursor unchanged. Signature checks and the backward scan
 * compare four little-endian bytes through le32, which takes absolute offsets.
 */
#include "package/rd.hpp"

namespace morvid::zip {

bool Rd::set_index(std::int64_t pos) noexcept {
  if (!fits(pos)) return false;
  index = pos;
  return true;
}

std::uint32_t Rd::le32(std::int64_t pos) const noexcept {
  const std::uint8_t* p = data_.data() + pos;
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool Rd::read_int(int n, std::int64_t& out) noexcept {
  if (n < 1 || n > 8 || index < 0 || !fits(index + n)) return false;
  const std::uint8_t* p = data_.data() + zero + index;
  // Shifting left by 8 in 32-bit arithmetic keeps only the low four bytes.
  std::uint32_t v = 0;
  // For n below 4 the loop starts at byte n-1; for 4 to 8 it starts at byte 3, so higher bytes
  // never enter. Example: n=4 with bytes FF FF FF FF gives v=0xFFFFFFFF, which the int32 cast
  // turns into -1; n=2 with bytes 34 12 gives 0x1234.
  for (int i = n < 4 ? n - 1 : 3; i >= 0; --i) v = (v << 8) | p[i];
  out = n < 4 ? static_cast<std::int64_t>(v)
              : static_cast<std::int64_t>(static_cast<std::int32_t>(v));
  index += n;
  return true;
}

bool Rd::read_data(std::int64_t n, Bytes& out) noexcept {
  if (index < 0 || !fits(index + n)) return false;
  if (n > 0)
    out = data_.subspan(static_cast<std::size_t>(zero + index), static_cast<std::size_t>(n));
  else
    out = {};
  index += n;
  return true;
}

bool Rd::is_signature(std::int64_t pos, std::uint32_t sig, bool& match) const noexcept {
  // The host moves to `pos` first (which must be usable) and then reads 4 bytes.
  if (!fits(pos) || !fits(pos + 4)) return false;
  // le32 takes an absolute offset, so zero is added here; fits has already checked zero + pos + 4
  // against the length.
  match = le32(zero + pos) == sig;
  return true;
}

bool Rd::read_signature(std::uint32_t sig, bool& match) noexcept {
  if (index < 0 || !fits(index + 4)) return false;
  match = le32(zero + index) == sig;
  index += 4;
  return true;
}

std::int64_t Rd::last_index_of_sig(std::uint32_t sig) const noexcept {
  const std::size_t n = data_.size();
  if (n < 4) return -1;
  const auto first = static_cast<std::uint8_t>(sig & 0xFF);
  const std::uint8_t* d = data_.data();
  // Starts at n-4, the last offset with four bytes after it, and walks down so the first hit is
  // the last match; the low byte of sig filters cheaply before le32 reads all four.
  for (std::size_t i = n - 4 + 1; i-- > 0;) {
    if (d[i] == first && le32(static_cast<std::int64_t>(i)) == sig)
      return static_cast<std::int64_t>(i) - zero;
  }
  return -1;
}

}  // namespace morvid::zip
