#include "formats/zip_read.hpp"
#include "morvid/rules/codes.hpp"

#include <zlib.h>

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "formats/fail.hpp"
#include "morvid/rules/json.hpp"

namespace morvid::zip {
namespace {

constexpr std::uint32_t kLocalSig = 0x04034b50;
constexpr std::uint32_t kCentralSig = 0x02014b50;
constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kEnd64Sig = 0x06064b50;
constexpr std::uint32_t kLocator64Sig = 0x07064b50;

constexpr std::int64_t kMax16 = 0xFFFF;
constexpr std::int64_t kMax32 = -1;  // 0xFFFFFFFF read as a signed 32-bit value
constexpr std::size_t kMaxExtensibleFields = 100000;

Refusal end_of_data() {
  return fail(code::zip_end_of_data);
}

// Bails out of the enclosing function with "zip-end-of-data" when a read fails.
#define ZIP_NEED(expr)                 \
  do {                                 \
    if (!(expr)) return end_of_data(); \
  } while (0)

// Where the central directory is, after the end records and the prefix have been settled.
struct Directory {
  std::int64_t offset = 0;
  std::int64_t records = 0;  // total entries announced
};

// One central-directory record, reduced to what the later steps use.
struct Central {
  std::int64_t made_by = 0;
  std::int64_t flags = 0;
  Bytes method;
  std::int64_t csize = 0;
  std::int64_t usize = 0;
  std::int64_t offset = 0;
  std::int64_t external = 0;
  Bytes comment;
  // The last extra field of each id that matters (the host keeps a map keyed by id).
  std::optional<Bytes> x_zip64, x_path, x_comment;
};

// One local header read against its central record.
struct Read {
  Units name;
  bool dir = false;
  bool deflate = false;
  std::int64_t usize = 0;
  Bytes data;
  std::uint32_t unix_mode = 0;
};

// The file map under construction. Entries are added as the host's library adds them; the
// vector is reserved up front so the keys never move and the index can view them.
class MapBuilder {
 public:
  explicit MapBuilder(std::size_t n) {
    zip_.files.reserve(n);
    where_.reserve(n);
  }

  void add(Read& r) {
    Units safe = resolve_name(r.name);
    const bool dir = r.dir || (r.unix_mode & 0x4000) != 0;
    Units key = safe;
    if (dir && (key.empty() || key.back() != u'/')) key.push_back(u'/');
    Entry e;
    e.directory = dir;
    e.deflate = r.deflate;
    e.size = r.usize;
    e.has_data = !dir && r.usize != 0;
    if (e.has_data) e.data = r.data;
    e.unix_mode = r.unix_mode;

    auto it = where_.find(key);
    if (it == where_.end()) {
      zip_.files.emplace_back(std::move(key), e);
      where_.emplace(zip_.files.back().first, zip_.files.size() - 1);
    } else {
      zip_.files[it->second].second = e;
    }
    if (!r.dir && dir) {
      // The host looks the file up again under its resolved name and needs a file there; only
      // a file that its Unix mode made a directory (stored under name + "/") can miss.
      auto found = where_.find(safe);
      if (found == where_.end() || zip_.files[found->second].second.directory) null_entry_ = true;
    }
  }

  // The host fails at the first such entry, but only after every local header was read.
  bool null_entry() const noexcept { return null_entry_; }

  Zip finish() {
    where_.clear();
    v8_order_by_key(zip_.files);
    return std::move(zip_);
  }

 private:
  Zip zip_;
  std::unordered_map<UnitsView, std::size_t> where_;
  bool null_entry_ = false;
};

// The zip64 extensible data never ends but by a failure; a repeated field position is a loop.
Refusal extensible_data(ByteCursor& rd) {
  std::unordered_set<std::int64_t> seen;
  for (;;) {
    if (!seen.insert(rd.index()).second) return fail(code::zip_hang);
    if (seen.size() >= kMaxExtensibleFields) return fail(code::zip_hang);
    std::int64_t id, len;
    Bytes value;
    ZIP_NEED(rd.read_int(2, id));
    ZIP_NEED(rd.read_int(4, len));
    ZIP_NEED(rd.read_data(len, value));
  }
}

Result<Directory> read_end(ByteCursor& rd) {
  if (rd.length() < 4) return end_of_data();
  const std::int64_t end_at = rd.last_index_of_sig(kEndSig);
  if (end_at < 0) {
    bool local = false;
    ZIP_NEED(rd.is_signature(0, kLocalSig, local));
    return fail(local ? code::zip_no_end : code::zip_not_zip);
  }
  ZIP_NEED(rd.set_index(end_at));
  bool match = false;
  ZIP_NEED(rd.read_signature(kEndSig, match));
  std::int64_t disk, cd_disk, here, total, cd_size, cd_offset, comment_len;
  Bytes comment;
  ZIP_NEED(rd.read_int(2, disk));
  ZIP_NEED(rd.read_int(2, cd_disk));
  ZIP_NEED(rd.read_int(2, here));
  ZIP_NEED(rd.read_int(2, total));
  ZIP_NEED(rd.read_int(4, cd_size));
  ZIP_NEED(rd.read_int(4, cd_offset));
  ZIP_NEED(rd.read_int(2, comment_len));
  ZIP_NEED(rd.read_data(comment_len, comment));

  const bool zip64 = disk == kMax16 || cd_disk == kMax16 || here == kMax16 || total == kMax16 ||
                     cd_size == kMax32 || cd_offset == kMax32;
  std::int64_t record_size = 0;
  if (zip64) {
    const std::int64_t loc = rd.last_index_of_sig(kLocator64Sig);
    if (loc < 0) return fail(code::zip_zip64_locator);
    ZIP_NEED(rd.set_index(loc));
    ZIP_NEED(rd.read_signature(kLocator64Sig, match));
    if (!match) return fail(code::zip_signature);
    std::int64_t rec_disk, rec_offset, disks;
    ZIP_NEED(rd.read_int(4, rec_disk));
    ZIP_NEED(rd.read_int(8, rec_offset));
    ZIP_NEED(rd.read_int(4, disks));
    if (disks > 1) return fail(code::zip_multi_volume);

    bool there = false;
    ZIP_NEED(rd.is_signature(rec_offset, kEnd64Sig, there));
    if (!there) {
      rec_offset = rd.last_index_of_sig(kEnd64Sig);
      if (rec_offset < 0) return fail(code::zip_zip64_end);
    }
    ZIP_NEED(rd.set_index(rec_offset));
    ZIP_NEED(rd.read_signature(kEnd64Sig, match));
    if (!match) return fail(code::zip_signature);
    ZIP_NEED(rd.read_int(8, record_size));
    ZIP_NEED(rd.skip(4));
    ZIP_NEED(rd.read_int(4, disk));
    ZIP_NEED(rd.read_int(4, cd_disk));
    ZIP_NEED(rd.read_int(8, here));
    ZIP_NEED(rd.read_int(8, total));
    ZIP_NEED(rd.read_int(8, cd_size));
    ZIP_NEED(rd.read_int(8, cd_offset));
    if (record_size > 44) return extensible_data(rd);
  }

  std::int64_t expected = cd_offset + cd_size;
  if (zip64) expected += 20 + 12 + record_size;
  const std::int64_t extra = end_at - expected;
  if (extra > 0) {
    // Data before the archive (or inside it): every later offset is shifted by it, unless a
    // central record happens to sit at the end record's own offset.
    bool central = false;
    ZIP_NEED(rd.is_signature(end_at, kCentralSig, central));
    if (!central) rd.set_zero(extra);
  } else if (extra < 0) {
    return fail(code::zip_missing_bytes);
  }
  return Directory{cd_offset, total};
}

Result<Central> read_central(ByteCursor& rd) {
  Central c;
  std::int64_t skipped, name_len, extra_len, comment_len, disk, internal;
  ZIP_NEED(rd.read_int(2, c.made_by));
  ZIP_NEED(rd.skip(2));
  ZIP_NEED(rd.read_int(2, c.flags));
  ZIP_NEED(rd.read_data(2, c.method));
  ZIP_NEED(rd.read_int(4, skipped));  // time and date
  ZIP_NEED(rd.read_int(4, skipped));  // CRC-32
  ZIP_NEED(rd.read_int(4, c.csize));
  ZIP_NEED(rd.read_int(4, c.usize));
  ZIP_NEED(rd.read_int(2, name_len));
  ZIP_NEED(rd.read_int(2, extra_len));
  ZIP_NEED(rd.read_int(2, comment_len));
  ZIP_NEED(rd.read_int(2, disk));
  ZIP_NEED(rd.read_int(2, internal));
  ZIP_NEED(rd.read_int(4, c.external));
  ZIP_NEED(rd.read_int(4, c.offset));
  if (c.flags & 1) return fail(code::zip_encrypted);
  ZIP_NEED(rd.skip(name_len));

  const std::int64_t extra_end = rd.index() + extra_len;
  while (rd.index() + 4 < extra_end) {
    std::int64_t id, len;
    Bytes value;
    ZIP_NEED(rd.read_int(2, id));
    ZIP_NEED(rd.read_int(2, len));
    ZIP_NEED(rd.read_data(len, value));
    if (id == 0x0001) c.x_zip64 = value;
    if (id == 0x7075) c.x_path = value;
    if (id == 0x6375) c.x_comment = value;
  }
  ZIP_NEED(rd.set_index(extra_end));

  if (c.x_zip64) {
    ByteCursor x(*c.x_zip64);
    if (c.usize == kMax32) ZIP_NEED(x.read_int(8, c.usize));
    if (c.csize == kMax32) ZIP_NEED(x.read_int(8, c.csize));
    if (c.offset == kMax32) ZIP_NEED(x.read_int(8, c.offset));
  }
  ZIP_NEED(rd.read_data(comment_len, c.comment));
  return c;
}

Result<Read> read_local(ByteCursor& rd, const Central& c) {
  ZIP_NEED(rd.set_index(c.offset));
  bool match = false;
  ZIP_NEED(rd.read_signature(kLocalSig, match));
  if (!match) return fail(code::zip_signature);
  std::int64_t name_len, extra_len;
  Bytes raw_name;
  ZIP_NEED(rd.skip(22));
  ZIP_NEED(rd.read_int(2, name_len));
  ZIP_NEED(rd.read_int(2, extra_len));
  ZIP_NEED(rd.read_data(name_len, raw_name));
  ZIP_NEED(rd.skip(extra_len));
  if (c.csize == kMax32 || c.usize == kMax32) return fail(code::zip_size_unknown);

  Read r;
  if (c.method.size() == 2 && c.method[1] == 0 && c.method[0] == 0) {
    r.deflate = false;
  } else if (c.method.size() == 2 && c.method[1] == 0 && c.method[0] == 8) {
    r.deflate = true;
  } else {
    return fail(code::zip_compression);
  }
  ZIP_NEED(rd.read_data(c.csize, r.data));
  r.usize = c.usize;

  if (c.flags & 0x0800) {
    r.name = utf8_decode(raw_name);
  } else {
    MORVID_TRY_INTO(std::optional<Units> path, unicode_extra(c.x_path, raw_name));
    // The comment's text is not kept, but a damaged comment field still fails the read.
    MORVID_TRY_INTO(std::optional<Units> comment, unicode_extra(c.x_comment, c.comment));
    (void)comment;
    r.name = path ? std::move(*path) : utf8_decode(raw_name);
  }

  const auto external = static_cast<std::uint32_t>(c.external);
  if ((c.made_by >> 8) == 3) r.unix_mode = (external >> 16) & 0xFFFF;
  r.dir = (external & 0x10) != 0 || (!r.name.empty() && r.name.back() == u'/');
  return r;
}

}  // namespace

const Entry* Zip::find(UnitsView name) const noexcept {
  for (const auto& [key, entry] : files)
    if (key == name) return &entry;
  return nullptr;
}

std::uint32_t crc32(Bytes bytes) noexcept {
  return static_cast<std::uint32_t>(::crc32_z(0L, bytes.data(), bytes.size()));
}

Units utf8_decode(Bytes bytes) {
  return from_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

namespace {

// Calls `f(part, first, last)` for each "/"-separated part of `name`.
template <class F>
void for_each_part(UnitsView name, F&& f) {
  std::size_t start = 0;
  for (bool first = true;; first = false) {
    const std::size_t slash = name.find(u'/', start);
    const bool last = slash == UnitsView::npos;
    f(name.substr(start, last ? UnitsView::npos : slash - start), first, last);
    if (last) return;
    start = slash + 1;
  }
}

bool dropped(UnitsView part, bool first, bool last) {
  return part == u"." || (part.empty() && !first && !last);
}

}  // namespace

Units resolve_name(UnitsView name) {
  bool plain = true;
  for_each_part(name, [&](UnitsView part, bool first, bool last) {
    if (dropped(part, first, last) || part == u"..") plain = false;
  });
  if (plain) return Units(name);

  std::vector<UnitsView> kept;
  for_each_part(name, [&](UnitsView part, bool first, bool last) {
    if (dropped(part, first, last)) return;
    if (part == u"..") {
      if (!kept.empty()) kept.pop_back();
    } else {
      kept.push_back(part);
    }
  });
  Units out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) out.push_back(u'/');
    out.append(kept[i]);
  }
  return out;
}

Result<std::optional<Units>> unicode_extra(std::optional<Bytes> field, Bytes raw) {
  if (!field) return std::optional<Units>();
  ByteCursor x(*field);
  std::int64_t version, crc;
  ZIP_NEED(x.read_int(1, version));
  if (version != 1) return std::optional<Units>();
  const std::uint32_t want = crc32(raw);
  ZIP_NEED(x.read_int(4, crc));
  if (static_cast<std::uint32_t>(crc) != want) return std::optional<Units>();
  return std::optional<Units>(utf8_decode(field->subspan(5)));
}

Result<Zip> load(Bytes archive) {
  ByteCursor rd(archive);
  MORVID_TRY_INTO(const Directory dir, read_end(rd));

  // First pass: the whole central directory, whose failures come before any local header's.
  ZIP_NEED(rd.set_index(dir.offset));
  std::size_t count = 0;
  for (;;) {
    bool more = false;
    ZIP_NEED(rd.read_signature(kCentralSig, more));
    if (!more) break;
    MORVID_TRY_INTO(const Central c, read_central(rd));
    (void)c;
    ++count;
  }
  if (dir.records != 0 && count == 0) return fail(code::zip_records);

  // Second pass: each central record again (it reads the same), then its local header. The
  // records are not kept between the passes, so memory stays proportional to the file map.
  MapBuilder map(count);
  std::int64_t next = dir.offset;
  for (std::size_t i = 0; i < count; ++i) {
    bool more = false;
    ZIP_NEED(rd.set_index(next) && rd.read_signature(kCentralSig, more) && more);
    MORVID_TRY_INTO(const Central c, read_central(rd));
    next = rd.index();
    MORVID_TRY_INTO(Read r, read_local(rd, c));
    map.add(r);
  }
  if (map.null_entry()) return fail(code::zip_null_entry);
  return map.finish();
}

}  // namespace morvid::zip
