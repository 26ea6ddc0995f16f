#include "formats/byte_cursor.hpp"

namespace morvid::zip {

bool ByteCursor::is_signature(std::int64_t pos, std::uint32_t sig, bool& match) const noexcept {
  // The host moves to `pos` first (which must be usable) and then reads 4 bytes.
  if (!fits(pos) || !fits(pos + 4)) return false;
  match = le32(zero_ + pos) == sig;
  return true;
}

std::int64_t ByteCursor::last_index_of_sig(std::uint32_t sig) const noexcept {
  const std::size_t n = data_.size();
  if (n < 4) return -1;
  const auto first = static_cast<std::uint8_t>(sig & 0xFF);
  const std::uint8_t* d = data_.data();
  for (std::size_t i = n - 4 + 1; i-- > 0;) {
    if (d[i] == first && le32(static_cast<std::int64_t>(i)) == sig)
      return static_cast<std::int64_t>(i) - zero_;
  }
  return -1;
}

}  // namespace morvid::zip
