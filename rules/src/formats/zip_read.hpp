// The ZIP reader: archive bytes to the file map, deciding exactly as the host's ZIP library
// does (which records it trusts, its signed 32-bit arithmetic, how it decodes and resolves
// names, how it builds and orders the file map, and where it gives up).
//
// Failures are Refusal::error with one of these codes (first match wins, in reading order):
//   "zip-not-zip"        no end-of-central-directory record, data not starting with a local header
//   "zip-no-end"         no end-of-central-directory record, data starting with a local header
//   "zip-end-of-data"    a read beyond the data (or before its start); data shorter than 4 bytes
//   "zip-signature"      a record expected at a position lacks its signature
//   "zip-encrypted"      a central record has the encryption flag
//   "zip-multi-volume"   the zip64 locator counts more than one disk
//   "zip-zip64-locator"  zip64 markers without a zip64 locator
//   "zip-zip64-end"      no zip64 end record at the located offset nor anywhere else
//   "zip-missing-bytes"  the end record lies before where the central directory says it must
//   "zip-records"        the end record promises entries but no central record was found
//   "zip-size-unknown"   a size is still 0xFFFFFFFF after the zip64 correction
//   "zip-compression"    compression method neither stored (0) nor deflate (8)
//   "zip-null-entry"     a file that Unix permissions turned into a directory
//   "zip-hang"           zip64 extensible data whose fields loop (the host would never return)
// Work and memory are linear in the archive size; nothing outside the data is read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "morvid/rules/result.hpp"
#include "morvid/rules/val.hpp"
#include "formats/byte_cursor.hpp"

namespace morvid::zip {

// One file-map entry. `data` is a view into the archive bytes given to load(): the Zip must
// not outlive them.
struct Entry {
  bool has_data = false;  // not a directory and declared uncompressed size not 0
  bool deflate = false;   // compression method 8; false means stored
  std::int64_t size = 0;  // declared uncompressed size (may be negative in hostile archives)
  Bytes data;             // compressed bytes (empty when !has_data)
  bool directory = false;
  std::uint32_t unix_mode = 0;  // Unix permissions; 0 when the archive was not made on Unix
};

// The file map: unique names in the host's property order (array-index names first,
// ascending, then the rest in archive order).
struct Zip {
  std::vector<std::pair<Units, Entry>> files;

  // The entry named exactly `name`, or null.
  const Entry* find(UnitsView name) const noexcept;
};

// Reads the archive. The result's entries point into `archive`.
Result<Zip> load(Bytes archive);

// CRC-32 (reflected polynomial 0xEDB88320, initial value and final complement 0xFFFFFFFF).
std::uint32_t crc32(Bytes bytes) noexcept;

// UTF-8 to UTF-16; each maximal ill-formed subsequence becomes one U+FFFD (WHATWG decoder).
Units utf8_decode(Bytes bytes);

// Resolves "." and ".." parts of a "/"-separated name as the host's library does: "." and
// inner empty parts are dropped (a leading or trailing empty part is kept), ".." removes the
// last kept part. "a/./b/../c" -> "a/c", "/a//b/" -> "/a/b/", ".." -> "".
Units resolve_name(UnitsView name);

// The Unicode path (0x7075) or comment (0x6375) extra field, given the data of the last extra
// field with that id (none: absent) and the raw name or comment bytes it must match.
// Absent when the version byte is not 1 or the CRC-32 of `raw` differs; "zip-end-of-data"
// when the data is empty, or shorter than 5 bytes with version 1.
Result<std::optional<Units>> unicode_extra(std::optional<Bytes> field, Bytes raw);

}  // namespace morvid::zip
