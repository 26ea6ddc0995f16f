#include "formats/inflate.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "morvid/rules/codes.hpp"

namespace morvid::zip {
namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
// Deflate cannot expand one input byte to more than about 1032 output bytes; used only to
// size the first output buffer, so a tiny stream cannot make a huge allocation.
constexpr std::int64_t kMaxRatio = 1032;

// Counts `n` bytes in chunks as the host's stream consumer does.
std::optional<Refusal> count_chunks(std::int64_t n, std::int64_t limit, std::int64_t* budget) {
  for (std::int64_t taken = 0; taken < n; taken += kChunkBytes) {
    const std::int64_t chunk = std::min(kChunkBytes, n - taken);
    if (taken + chunk > limit) return Refusal::error(code::too_large_entry);
    if (budget) {
      *budget -= chunk;
      if (*budget < 0) return Refusal::error(code::too_large_total);
    }
  }
  return std::nullopt;
}

// How much of a deflate stream is worth inflating: past this the counting must fail.
std::int64_t output_cap(std::int64_t limit, const std::int64_t* budget) {
  std::int64_t base = budget ? std::min(limit, std::max<std::int64_t>(*budget, 0)) : limit;
  // A negative limit still needs one chunk to be seen failing; the stated cap would be empty.
  base = std::max(base, -kChunkBytes);
  const std::int64_t padded =
      base > kInt64Max - 2 * kChunkBytes ? kInt64Max : base + 2 * kChunkBytes;
  return padded / kChunkBytes * kChunkBytes;
}

// Inflates raw DEFLATE straight into `out`, at most `cap` bytes (bytes past what was written
// are never read: the buffer is cut back to the output). Returns true when the stream ended
// normally; otherwise the output is cut down to a chunk multiple.
bool inflate_raw(Bytes in, std::int64_t cap, std::int64_t declared,
                 ByteBuffer& out) {
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return false;
  zs.next_in = const_cast<Bytef*>(in.data());  // zlib's API is not const-correct
  zs.avail_in = static_cast<uInt>(in.size());  // entry data is below 2^31 bytes

  const std::int64_t ratio_bound =
      static_cast<std::int64_t>(in.size()) > (kInt64Max - kChunkBytes) / kMaxRatio
          ? kInt64Max
          : static_cast<std::int64_t>(in.size()) * kMaxRatio + kChunkBytes;
  std::int64_t first = std::min({cap, std::max<std::int64_t>(declared, 0) + 1, ratio_bound});
  out.resize(static_cast<std::size_t>(std::max<std::int64_t>(first, 0)));

  std::size_t produced = 0;
  bool ended = false;
  for (;;) {
    if (produced == out.size()) {
      if (static_cast<std::int64_t>(out.size()) >= cap) break;  // reached the cap
      const std::int64_t grown = std::min(
          cap, std::max<std::int64_t>(static_cast<std::int64_t>(out.size()) * 2, kChunkBytes));
      out.resize(static_cast<std::size_t>(grown));
    }
    const std::size_t room =
        std::min<std::size_t>(out.size() - produced, std::numeric_limits<uInt>::max());
    zs.next_out = out.data() + produced;
    zs.avail_out = static_cast<uInt>(room);
    const int rc = inflate(&zs, Z_NO_FLUSH);
    produced += room - zs.avail_out;
    if (rc == Z_STREAM_END) {
      ended = true;
      break;
    }
    if (rc == Z_OK) continue;
    if (rc == Z_BUF_ERROR && zs.avail_out == 0) continue;  // wants more room
    break;                                                 // out of input, or damaged data
  }
  inflateEnd(&zs);
  if (!ended) produced -= produced % static_cast<std::size_t>(kChunkBytes);
  out.resize(produced);
  return ended;
}

}  // namespace

Result<Bytes> inflate_entry_view(const Entry& entry, std::int64_t limit, std::int64_t* budget,
                                 ByteBuffer& scratch) {
  scratch.clear();
  if (!entry.has_data) return Bytes();
  Bytes out;
  if (!entry.deflate) {
    if (auto r = count_chunks(static_cast<std::int64_t>(entry.data.size()), limit, budget))
      return *std::move(r);
    out = entry.data;
  } else {
    inflate_raw(entry.data, output_cap(limit, budget), entry.size, scratch);
    if (auto r = count_chunks(static_cast<std::int64_t>(scratch.size()), limit, budget))
      return *std::move(r);
    out = Bytes(scratch.data(), scratch.size());
  }
  if (static_cast<std::int64_t>(out.size()) != entry.size)
    return Refusal::error(code::zip_size_mismatch);
  return out;
}

Result<ByteBuffer> inflate_entry(const Entry& entry, std::int64_t limit, std::int64_t* budget) {
  ByteBuffer out;
  Result<Bytes> got = inflate_entry_view(entry, limit, budget, out);
  if (!got.ok()) return got.take_refusal();
  if (!entry.deflate) out.assign(got.value().begin(), got.value().end());
  return out;
}

}  // namespace morvid::zip
