// A ZIP writer for tests and benchmarks that controls every field, including wrong ones.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvid::ziptest {

using Buf = std::vector<std::uint8_t>;

// Every integer goes out little-endian, low byte first, and only the low 16 bits of v are kept, so
// put16(b, 0x12345) writes 0x45, 0x23.
inline void put16(Buf& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// The low half goes first, so 0x04034b50 becomes the bytes 50 4B 03 04, the "PK\3\4" local header
// signature.
inline void put32(Buf& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
// The low 32 bits go first, matching the order ZIP64 fields use.
inline void put64(Buf& b, std::uint64_t v) {
  put32(b, static_cast<std::uint32_t>(v));
  put32(b, static_cast<std::uint32_t>(v >> 32));
}
inline void put(Buf& b, std::string_view s) {
  b.insert(b.end(), s.begin(), s.end());
}
inline void put(Buf& b, const Buf& s) {
  b.insert(b.end(), s.begin(), s.end());
}

// Raw DEFLATE (no wrapper) of `data`.
inline std::string deflate_raw(std::string_view data, int level = 6) {
  // Negative window bits ask zlib for raw DEFLATE with no zlib header or trailer, the form ZIP
  // method 8 stores. The output is sized by deflateBound, so one Z_FINISH call can emit the whole
  // stream, and it is then trimmed to total_out.
  z_stream zs{};
  deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Raw DEFLATE of n zero bytes, cheaply: one compressed MiB (ending in a sync flush, so pieces
// join into one stream) repeated, the rest, and a final empty block.
inline std::string zero_stream(std::int64_t n) {
  constexpr std::int64_t kMiB = 1 << 20;
  // Each piece comes from a fresh compressor ended by Z_SYNC_FLUSH, which has no final bit and
  // ends on a byte boundary, so pieces can be laid end to end. The 16 bytes past deflateBound
  // leave room for the flush's trailing empty stored block.
  auto piece = [](std::int64_t len) {
    const std::string zeros(static_cast<std::size_t>(len), '\0');
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, static_cast<uLong>(len)) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    zs.avail_in = static_cast<uInt>(len);
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_SYNC_FLUSH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
  };
  std::string out;
  const std::string mib = piece(kMiB);
  // For n = 2.5 MiB this appends the compressed MiB twice, then compresses a 0.5 MiB piece below.
  for (std::int64_t i = 0; i < n / kMiB; ++i) out += mib;
  // A whole number of MiB adds no remainder piece, and n = 0 leaves only the closing block.
  if (n % kMiB) out += piece(n % kMiB);
  // These two bytes are a final fixed-Huffman block that holds only the end-of-block code: bit 0
  // set for final, type 01, then seven zero bits. This terminates the joined stream.
  out += std::string("\x03\x00", 2);
  return out;
}

// An extra field: id, length, data.
inline std::string extra_field(std::uint16_t id, std::string_view data) {
  // The data length is written through put16, so only its low 16 bits survive.
  Buf b;
  put16(b, id);
  put16(b, static_cast<std::uint32_t>(data.size()));
  put(b, data);
  return std::string(b.begin(), b.end());
}

// One archive member. Each optional field replaces a value build_zip would compute, so a test can
// write headers that disagree with the data.
struct ZEntry {
  // Method 8 deflates the data in build_zip. Any other method writes the data unchanged.
  ZEntry(std::string n, std::string d = "some content", std::uint16_t m = 8)
      : name(std::move(n)), data(std::move(d)), method(m) {}
  std::string name;
  std::string data;
  std::uint16_t method;
  std::uint16_t flags = 0;
  // The low byte 0x14 is the version field. The reader tests change the high byte to pick another
  // host system.
  std::uint16_t made_by = 0x0314;           // Unix
  // The high 16 bits carry a Unix mode. The low 16 bits are where the DOS attributes go.
  std::uint32_t external = 0100644u << 16;  // regular file, rw-r--r--
  // csize and usize override the sizes in both headers. offset overrides only the central
  // directory's pointer to the local header.
  std::optional<std::uint32_t> csize, usize, offset;
  // The CRC and the default usize are still computed from data when raw is set.
  std::optional<std::string> raw;  // the stored bytes, in place of data (compressed)
  // central_extra and comment go only into the central directory record. local_extra goes only
  // into the local header.
  std::string central_extra, local_extra, comment;
};

// When present in ZOpts, build_zip writes a zip64 end record, and a locator if locator is set,
// just before the classic end record. record_offset replaces the locator's pointer, and disks is
// the locator's disk count.
struct Zip64 {
  bool locator = true;
  std::optional<std::uint64_t> record_offset;
  std::uint32_t disks = 1;
  std::string extensible;
};

// total, cd_offset and cd_size replace the computed values in the classic end record only. The
// zip64 record always carries the real ones.
struct ZOpts {
  std::string prefix;
  bool absolute_offsets = false;  // offsets count the prefix too
  std::optional<std::uint32_t> total, cd_offset, cd_size;
  std::optional<Zip64> zip64;
  std::string comment;
};

// Each entry's local header and data go straight into b, while its central record collects in a
// separate buffer. That buffer is appended after all entries, followed by the optional zip64
// records and the end record. Every offset is measured from base.
inline Buf build_zip(const std::vector<ZEntry>& entries, const ZOpts& o = {}) {
  Buf b;
  put(b, o.prefix);
  const std::size_t base = o.absolute_offsets ? 0 : o.prefix.size();
  Buf central;
  for (const ZEntry& e : entries) {
    // raw wins. Otherwise only method 8 is deflated, and every other method, including ones a
    // reader does not know, stores data unchanged.
    const std::string packed = e.raw ? *e.raw : e.method == 8 ? deflate_raw(e.data) : e.data;
    // The CRC is always of data, even when raw supplies different stored bytes.
    const auto crc = static_cast<std::uint32_t>(::crc32(
        0L, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
    // This is taken before the local header is written, so it points at the header's signature.
    const auto offset = static_cast<std::uint32_t>(b.size() - base);
    const std::uint32_t csize = e.csize.value_or(static_cast<std::uint32_t>(packed.size()));
    const std::uint32_t usize = e.usize.value_or(static_cast<std::uint32_t>(e.data.size()));
    // The fields both headers share, from the version needed to the extra field's length.
    auto put_shared = [&](Buf& to, const std::string& extra) {
      // Version needed is 20, and the time and date field is a fixed constant. The remaining
      // fields can all be overridden through ZEntry.
      put16(to, 20);
      put16(to, e.flags);
      put16(to, e.method);
      put32(to, 0x00210000);
      put32(to, crc);
      put32(to, csize);
      put32(to, usize);
      // Name and extra lengths keep only their low 16 bits.
      put16(to, static_cast<std::uint32_t>(e.name.size()));
      put16(to, static_cast<std::uint32_t>(extra.size()));
    };
    put32(b, 0x04034b50);
    put_shared(b, e.local_extra);
    put(b, e.name);
    put(b, e.local_extra);
    put(b, packed);

    put32(central, 0x02014b50);
    put16(central, e.made_by);
    put_shared(central, e.central_extra);
    // The comment length comes first, then zero for both the disk number start and the internal
    // attributes.
    put16(central, static_cast<std::uint32_t>(e.comment.size()));
    put16(central, 0);
    put16(central, 0);
    put32(central, e.external);
    put32(central, e.offset.value_or(offset));
    put(central, e.name);
    put(central, e.central_extra);
    put(central, e.comment);
  }
  // This is measured after every local entry and before the central directory is appended.
  const auto cd_offset = static_cast<std::uint32_t>(b.size() - base);
  put(b, central);
  const auto count = static_cast<std::uint32_t>(entries.size());
  if (o.zip64) {
    const auto record_at = static_cast<std::uint64_t>(b.size() - base);
    put32(b, 0x06064b50);
    // The record's size field excludes its own 12 bytes of signature and size. The fixed part left
    // is 2+2+4+4+8+8+8+8 = 44 bytes, and the extensible data is added to that.
    put64(b, 44 + o.zip64->extensible.size());
    // Versions made by and needed are 45, and both disk numbers are zero.
    put16(b, 45);
    put16(b, 45);
    put32(b, 0);
    put32(b, 0);
    put64(b, count);
    put64(b, count);
    put64(b, central.size());
    put64(b, cd_offset);
    put(b, o.zip64->extensible);
    if (o.zip64->locator) {
      // The locator's first field is the disk holding the zip64 record, always zero here.
      put32(b, 0x07064b50);
      put32(b, 0);
      put64(b, o.zip64->record_offset.value_or(record_at));
      put32(b, o.zip64->disks);
    }
  }
  put32(b, 0x06054b50);
  put16(b, 0);
  put16(b, 0);
  // The count passes through put16. With 65535 entries it writes 0xFFFF, and 65536 would wrap to
  // 0.
  put16(b, o.total.value_or(count));
  put16(b, o.total.value_or(count));
  // cd_size and cd_offset are only 32 bits here. The 64-bit values go only into the zip64 record.
  put32(b, o.cd_size.value_or(static_cast<std::uint32_t>(central.size())));
  put32(b, o.cd_offset.value_or(cd_offset));
  put16(b, static_cast<std::uint32_t>(o.comment.size()));
  put(b, o.comment);
  return b;
}

}  // namespace morvid::ziptest
