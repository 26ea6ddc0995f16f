// The ZIP reader's byte reader, name routines and archive decisions. The broad agreement with
// the host's ZIP library is checked on a generated corpus (zip-corpus-matches-host); these are
// the cases worth stating by hand, and hostile inputs run under the sanitizers.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "formats/inflate.hpp"
#include "formats/zip_builder.hpp"
#include "formats/zip_read.hpp"

namespace morvid::zip {
namespace {

using ziptest::Buf;
using ziptest::build_zip;
using ziptest::extra_field;
using ziptest::ZEntry;
using ziptest::ZOpts;

Bytes view(const Buf& b) {
  return Bytes(b.data(), b.size());
}
Buf bytes_of(std::string_view s) {
  return Buf(s.begin(), s.end());
}

// Reduces a load to "ok" or its refusal code, so each table row compares one string.
std::string code_of(const Buf& archive) {
  auto z = load(view(archive));
  return z ? "ok" : z.refusal().code();
}

// Names come in the file map's order, converted to UTF-8.
std::vector<std::string> names_of(const Zip& z) {
  std::vector<std::string> out;
  for (const auto& [name, e] : z.files) out.push_back(to_utf8(name));
  return out;
}

// Inflation is capped at 1 << 26 bytes (64 MiB). A failure comes back as its code after a leading
// "!".
std::string content(const Entry& e) {
  auto r = inflate_entry(e, 1 << 26);
  return r ? std::string(r.value().begin(), r.value().end()) : "!" + r.refusal().code();
}

// Four little-endian bytes, used to put CRCs into extra fields.
std::string le32(std::uint32_t v) {
  Buf b;
  ziptest::put32(b, v);
  return std::string(b.begin(), b.end());
}

// The bytes are FF FF FF FF at 0..3, then 01 00 00 80 at 4..7, which is 0x80000001, then 34 12 at
// 8..9.
TEST(ByteCursor, IntegersFollowSigned32BitArithmetic) {
  const Buf d = {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x80, 0x34, 0x12};
  ByteCursor rd(view(d));
  std::int64_t v = 0;
  ASSERT_TRUE(rd.read_int(2, v));
  EXPECT_EQ(v, 65535);  // 2-byte fields are never negative
  ASSERT_TRUE(rd.set_index(0));
  ASSERT_TRUE(rd.read_int(4, v));
  EXPECT_EQ(v, -1);
  ASSERT_TRUE(rd.set_index(0));
  // A 3-byte read of FF FF FF comes back as a positive 0xFFFFFF. Only the 4-byte reads here come
  // back negative.
  ASSERT_TRUE(rd.read_int(3, v));
  EXPECT_EQ(v, 0xFFFFFF);
  ASSERT_TRUE(rd.set_index(4));
  ASSERT_TRUE(rd.read_int(4, v));
  EXPECT_EQ(v, -2147483647);  // 0x80000001
  ASSERT_TRUE(rd.set_index(0));
  ASSERT_TRUE(rd.read_int(8, v));
  EXPECT_EQ(v, -1);  // only the low four bytes count
  // The 8-byte read still advances the index by all eight bytes.
  EXPECT_EQ(rd.index(), 8);
  ASSERT_TRUE(rd.read_int(2, v));
  EXPECT_EQ(v, 0x1234);
}

TEST(ByteCursor, BoundsAreCheckedAgainstZeroAndLength) {
  const Buf d = {1, 2, 3, 4, 5, 6};
  ByteCursor rd(view(d));
  std::int64_t v = 0;
  Bytes out;
  ASSERT_TRUE(rd.set_index(4));
  // From index 4 only two of the six bytes remain, so a 4-byte read fails.
  EXPECT_FALSE(rd.read_int(4, v));
  EXPECT_EQ(rd.index(), 4);  // a failed read does not move
  EXPECT_TRUE(rd.read_data(2, out));
  EXPECT_EQ(out.size(), 2u);
  // Index 6 moves back by 3 to index 3, and the output is empty.
  EXPECT_TRUE(rd.read_data(-3, out));  // backwards, yields nothing
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(rd.index(), 3);
  EXPECT_FALSE(rd.read_data(-4, out));  // would go before the start
  EXPECT_TRUE(rd.read_data(0, out));
  // Valid indices run from 0 to the length inclusive, here 0 to 6.
  EXPECT_FALSE(rd.set_index(-1));
  EXPECT_TRUE(rd.set_index(6));
  EXPECT_FALSE(rd.set_index(7));

  // The valid range becomes 0..4, the six bytes minus the two before zero.
  rd.set_zero(2);  // a prefix of two bytes: position 0 is byte 2
  EXPECT_TRUE(rd.set_index(4));
  EXPECT_FALSE(rd.set_index(5));
  ASSERT_TRUE(rd.set_index(0));
  // Relative index 0 is absolute byte 2, whose value is 3.
  ASSERT_TRUE(rd.read_int(1, v));
  EXPECT_EQ(v, 3);
  bool match = true;
  EXPECT_FALSE(rd.is_signature(-1, 0, match));  // the host moves there first
  EXPECT_FALSE(rd.is_signature(1, 0, match));   // only 3 bytes left from there
  // 0x06050403 is the little-endian value of the bytes 03 04 05 06, which start at relative 0.
  ASSERT_TRUE(rd.is_signature(0, 0x06050403, match));
  EXPECT_TRUE(match);
  // The backwards search ignores zero but answers relative to it.
  EXPECT_EQ(rd.last_index_of_sig(0x04030201), -2);
  EXPECT_EQ(rd.last_index_of_sig(0x07060504), -1);  // would need a 7th byte
}

// Each invalid byte or maximal invalid subpart becomes one U+FFFD. For example, the truncated E2
// 82 gives one replacement, but ED A0 80 gives three, because ED may not be followed by A0. An
// embedded NUL passes through unchanged.
TEST(ZipNames, Utf8DecodeReplacesMaximalSubparts) {
  struct Case {
    std::string in;
    std::u16string want;
  } cases[] = {
      {"plain", u"plain"},
      {"\xC3\xA9t\xC3\xA9", u"\u00e9t\u00e9"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"a\xFF"
       "b",
       u"a\uFFFDb"},
      {"\xE2\x82", u"\uFFFD"},  // truncated sequence: one replacement
      {"\xE2\x82"
       "A",
       u"\uFFFDA"},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // surrogates are not decoded
      {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xF0\x9F\x98", u"\uFFFD"},
      {"\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto& c : cases) {
    const Buf b = bytes_of(c.in);
    EXPECT_EQ(utf8_decode(view(b)), c.want) << c.in;
  }
}

// "." and empty segments vanish, and ".." removes the segment before it or disappears at the
// start. A trailing slash survives, as in "a//" giving "a/". A lone "/" stays, but "/.." becomes
// empty.
TEST(ZipNames, ResolveNameAsTheHostLibrary) {
  struct Case {
    std::u16string in, want;
  } cases[] = {
      {u"a/./b/../c", u"a/c"},
      {u"/a//b/", u"/a/b/"},
      {u"..", u""},
      {u"../../x", u"x"},
      {u"a/..", u""},
      {u"./a", u"a"},
      {u"a/b/", u"a/b/"},
      {u"/", u"/"},
      {u"//", u"/"},
      {u"", u""},
      {u".", u""},
      {u"a//", u"a/"},
      {u"/..", u""},
      {u"a/.../b", u"a/.../b"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_name(c.in), c.want) << to_utf8(c.in);
}

TEST(ZipNames, Crc32IsTheStandardOne) {
  const Buf b = bytes_of("123456789");
  EXPECT_EQ(crc32(view(b)), 0xCBF43926u);
  EXPECT_EQ(crc32(Bytes()), 0u);
}

// The field is one version byte, then the little-endian CRC of the stored name, then the UTF-8
// name. A wrong CRC or a version other than 1 gives "absent", too few bytes are refused, and an
// empty name after a good CRC is an empty string rather than absent.
TEST(ZipNames, UnicodeExtraField) {
  const Buf raw = bytes_of("stored");
  const std::string crc = le32(crc32(view(raw)));
  // held owns the bytes that f views, so it lives until unicode_extra returns.
  auto run = [&](std::optional<std::string> field) {
    std::optional<Bytes> f;
    Buf held;
    if (field) {
      held = bytes_of(*field);
      f = view(held);
    }
    auto r = unicode_extra(f, view(raw));
    if (!r) return "!" + r.refusal().code();
    return r.value() ? to_utf8(*r.value()) : std::string("(absent)");
  };
  EXPECT_EQ(run(std::nullopt), "(absent)");
  EXPECT_EQ(run("\x01" + crc +
                "r\xC3\xA9"
                "al"),
            "r\u00e9al");
  EXPECT_EQ(run("\x01" + crc), "");
  EXPECT_EQ(run("\x01" + le32(1234) + "real"), "(absent)");  // out of date
  EXPECT_EQ(run("\x02" + crc + "real"), "(absent)");         // unknown version
  EXPECT_EQ(run(""), "!zip-end-of-data");
  EXPECT_EQ(run("\x01\x02\x03"), "!zip-end-of-data");
  EXPECT_EQ(run(std::string("\x00\x02\x03", 3)), "(absent)");  // version checked before the length
  EXPECT_EQ(run("\x01" + crc + "a\xC3"), "a\uFFFD");
}

// Each archive is valid except for the one fault the row names. Each is expected to refuse the
// whole load with the listed code.
TEST(ZipLoad, FailuresOfTheWholeArchive) {
  const ZEntry a{"a.txt"};
  ZEntry hidden_dir{"x"};
  // Mode 040755 has the directory bit set, yet the name "x" has no trailing slash.
  hidden_dir.external = 040755u << 16;
  ZEntry encrypted{"e"};
  // Bit 0 of the flags marks the entry as encrypted.
  encrypted.flags = 1;
  ZEntry shrunk{"s"};
  shrunk.method = 12;
  ZEntry unknown_size{"u"};
  // A 32-bit size of all ones, with no zip64 extra to supply the real value.
  unknown_size.usize = 0xFFFFFFFF;
  ZEntry bad_offset{"o"};
  // Offset 3 lands inside the first local header, so no signature is found there.
  bad_offset.offset = 3;
  ZEntry negative_offset{"n"};
  // Read as signed 32-bit, 0xFFFFFFF0 is -16, a position before the start of the data.
  negative_offset.offset = 0xFFFFFFF0;
  ZOpts zip64_marker;
  // The all-ones offset demands zip64, but no zip64 record or locator is written.
  zip64_marker.cd_offset = 0xFFFFFFFF;
  ZOpts two_disks;
  two_disks.total = 0xFFFF;
  two_disks.zip64 = ziptest::Zip64{};
  two_disks.zip64->disks = 2;
  ZOpts lost_record;
  lost_record.total = 0xFFFF;
  lost_record.zip64 = ziptest::Zip64{};
  // The locator points at offset 5, and the record's signature is destroyed below, so neither the
  // pointer nor a search can find it.
  lost_record.zip64->record_offset = 5;
  ZOpts saturated;
  // An entry count of 0xFFFF also demands zip64, and none is written.
  saturated.total = 0xFFFF;
  ZOpts missing;
  // 5000 bytes of central directory cannot fit before the end record.
  missing.cd_size = 5000;
  ZOpts empty_dir;
  empty_dir.cd_offset = 0;
  empty_dir.cd_size = 0;
  // An end record whose central directory is the end record itself promises one record.
  ZOpts no_records;
  no_records.total = 1;

  Buf local_only = bytes_of("PK\x03\x04 and then nothing of an archive");
  Buf lost_zip64 = build_zip({a}, lost_record);
  // Destroy the zip64 end record's signature so that no search finds it.
  for (std::size_t i = 0; i + 4 <= lost_zip64.size(); ++i)
    if (lost_zip64[i] == 0x50 && lost_zip64[i + 1] == 0x4b && lost_zip64[i + 2] == 0x06 &&
        lost_zip64[i + 3] == 0x06)
      lost_zip64[i + 3] = 0x09;

  struct Case {
    const char* what;
    Buf archive;
    const char* code;
  } cases[] = {
      {"empty", {}, "zip-end-of-data"},
      {"three bytes", bytes_of("PK\x05"), "zip-end-of-data"},
      {"four arbitrary bytes", bytes_of("abcd"), "zip-not-zip"},
      {"local header, no end", local_only, "zip-no-end"},
      {"zip64 marker, no locator", build_zip({a}, zip64_marker), "zip-zip64-locator"},
      {"65535 entries, no locator", build_zip({a}, saturated), "zip-zip64-locator"},
      {"two disks", build_zip({a}, two_disks), "zip-multi-volume"},
      {"no zip64 end record", lost_zip64, "zip-zip64-end"},
      {"end record too early", build_zip({a}, missing), "zip-missing-bytes"},
      {"no records found", build_zip({}, no_records), "zip-records"},
      {"encrypted", build_zip({a, encrypted}), "zip-encrypted"},
      {"unknown method", build_zip({shrunk}), "zip-compression"},
      {"size unknown", build_zip({unknown_size}), "zip-size-unknown"},
      {"local header not there", build_zip({a, bad_offset}), "zip-signature"},
      {"negative local offset", build_zip({negative_offset}), "zip-end-of-data"},
      {"file made a directory by its mode", build_zip({hidden_dir}), "zip-null-entry"},
      {"zero records, empty directory", build_zip({}, empty_dir), "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(code_of(c.archive), c.code) << c.what;
}

// The builder measures offsets from after the 100 junk bytes, so the archive loads only if the
// reader moves its zero past the prefix.
TEST(ZipLoad, JunkPrefixBecomesZero) {
  ZOpts prefixed;
  prefixed.prefix = std::string(100, 'j');
  const Buf archive = build_zip({{"a.txt", "hello"}, {"dir/", ""}}, prefixed);
  auto z = load(view(archive));
  ASSERT_TRUE(z) << z.refusal().code();
  EXPECT_EQ(names_of(z.value()), (std::vector<std::string>{"a.txt", "dir/"}));
  EXPECT_EQ(content(z.value().files[0].second), "hello");
  // "dir/" counts as a directory by its trailing slash.
  EXPECT_TRUE(z.value().files[1].second.directory);
  // Data views stay inside the archive.
  const Bytes d = z.value().files[0].second.data;
  EXPECT_GE(d.data(), archive.data());
  EXPECT_LE(d.data() + d.size(), archive.data() + archive.size());
}

// Names that are plain decimal integers up to 4294967294 come first, in numeric order. All other
// names follow in order of first appearance, including "01" and "4294967295". The two "x" entries
// share one slot, and "a/./y" and "a//y" both resolve to "a/y".
TEST(ZipLoad, FileMapOrderAndDuplicates) {
  const Buf archive = build_zip({{"x", "first"},
                                 {"b"},
                                 {"01"},
                                 {"1"},
                                 {"a/./y", "y1"},
                                 {"x", "second"},
                                 {"0"},
                                 {"4294967295"},
                                 {"4294967294"},
                                 {"a//y", "y2"}});
  auto z = load(view(archive));
  ASSERT_TRUE(z) << z.refusal().code();
  EXPECT_EQ(names_of(z.value()), (std::vector<std::string>{"0", "1", "4294967294", "x", "b", "01",
                                                           "a/y", "4294967295"}));
  EXPECT_EQ(content(*z.value().find(u"x")), "second");  // first position, last content
  EXPECT_EQ(content(*z.value().find(u"a/y")), "y2");
}

TEST(ZipLoad, DirectoriesAndPermissions) {
  ZEntry dos_dir{"d", "ignored"};
  // A high byte of 0 in made_by, with attribute 0x10 set, marks a directory. The name gains a "/",
  // and its data is dropped.
  dos_dir.made_by = 0x0014;
  dos_dir.external = 0x10;
  ZEntry unix_dir{"u/", ""};
  unix_dir.external = 040755u << 16;
  ZEntry not_unix{"n", "file"};
  // The high byte is not 3, so the Unix mode in external is ignored, and unix_mode reads 0.
  not_unix.made_by = 0x0B14;
  not_unix.external = 040755u << 16;  // a Unix directory mode, but not made on Unix
  ZEntry empty{"empty", ""};
  const Buf archive = build_zip({dos_dir, unix_dir, not_unix, empty, {"f", "x"}});
  auto z = load(view(archive));
  ASSERT_TRUE(z) << z.refusal().code();
  EXPECT_EQ(names_of(z.value()), (std::vector<std::string>{"d/", "u/", "n", "empty", "f"}));
  const auto& f = z.value().files;
  EXPECT_TRUE(f[0].second.directory);
  EXPECT_FALSE(f[0].second.has_data);
  EXPECT_EQ(f[1].second.unix_mode, 040755u);
  EXPECT_FALSE(f[2].second.directory);
  EXPECT_EQ(f[2].second.unix_mode, 0u);
  // An entry whose data is empty has has_data false.
  EXPECT_FALSE(f[3].second.has_data);
  EXPECT_EQ(f[4].second.unix_mode, 0100644u);
  EXPECT_EQ(content(f[4].second), "x");

  // A Unix directory mode on a file is harmless when a file of that name is already mapped.
  ZEntry x_dir{"x", "second"};
  x_dir.external = 040755u << 16;
  const Buf z2_bytes = build_zip({{"x", "first"}, x_dir});
  auto z2 = load(view(z2_bytes));
  ASSERT_TRUE(z2) << z2.refusal().code();
  EXPECT_EQ(names_of(z2.value()), (std::vector<std::string>{"x", "x/"}));
}

TEST(ZipLoad, NamesFromFlagsAndUnicodeExtras) {
  // A lone 0xF6 is not valid UTF-8, so without a usable unicode field it decodes to U+FFFD.
  const std::string stored = "st\xF6red";  // not UTF-8
  const std::string crc =
      le32(crc32(Bytes(reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size())));
  ZEntry with_path{stored};
  // Extra 0x7075 carries the CRC of the stored name, so its UTF-8 path replaces the name.
  with_path.central_extra = extra_field(0x7075, "\x01" + crc + "st\xC3\xB6red.txt");
  ZEntry stale_path{stored + "2"};
  // The CRC is of stored without the "2", so it does not match this entry's name, and the field is
  // ignored.
  stale_path.central_extra = extra_field(0x7075, "\x01" + crc + "other");
  ZEntry flagged{"fl\xC3\xA4g"};
  // Flag 0x0800 marks the name itself as UTF-8, so the name is used as is and the extra field is
  // ignored.
  flagged.flags = 0x0800;
  flagged.central_extra = extra_field(0x7075, "\x01" + crc + "ignored");
  ZEntry bad_comment{"c"};
  bad_comment.comment = "cmt";
  // Extra 0x6375 holds only a version byte. The load refuses the whole archive rather than
  // dropping the comment.
  bad_comment.central_extra = extra_field(0x6375, "\x01");
  ZEntry local_name{"central"};

  const Buf z_bytes = build_zip({with_path, stale_path, flagged});
  auto z = load(view(z_bytes));
  ASSERT_TRUE(z) << z.refusal().code();
  EXPECT_EQ(names_of(z.value()),
            (std::vector<std::string>{"st\xC3\xB6red.txt", "st\xEF\xBF\xBDred2", "fl\xC3\xA4g"}));
  EXPECT_EQ(code_of(build_zip({bad_comment})), "zip-end-of-data");
}

TEST(ZipLoad, Zip64Records) {
  const std::string payload = "zip64 content";
  // Builds extra ID 1 from 64-bit little-endian values. The uncompressed size comes first, then
  // the compressed size.
  auto z64 = [](std::vector<std::uint64_t> vals) {
    ziptest::Buf b;
    for (auto v : vals) ziptest::put64(b, v);
    return extra_field(1, std::string(b.begin(), b.end()));
  };
  ZEntry sizes{"a", payload, 0};
  // Both 32-bit sizes are all ones, so both must come from the extra. short_extra supplies only
  // one and is refused.
  sizes.usize = sizes.csize = 0xFFFFFFFF;
  sizes.central_extra = z64({payload.size(), payload.size()});
  ZEntry short_extra = sizes;
  short_extra.central_extra = z64({payload.size()});
  ZEntry high_bits{"h", payload, 0};
  high_bits.usize = 0xFFFFFFFF;
  // The 64-bit size is 2^32 + 13. Only the low 32 bits are used, which gives the real 13 bytes.
  high_bits.central_extra = z64({0x100000000ull + payload.size()});

  ZOpts zip64;
  // The all-ones offset makes the reader take the directory's position from the zip64 record.
  zip64.cd_offset = 0xFFFFFFFF;
  zip64.zip64 = ziptest::Zip64{};
  const Buf z_bytes = build_zip({sizes, high_bits}, zip64);
  auto z = load(view(z_bytes));
  ASSERT_TRUE(z) << z.refusal().code();
  EXPECT_EQ(content(z.value().files[0].second), payload);
  EXPECT_EQ(content(z.value().files[1].second), payload);  // only the low 32 bits count
  EXPECT_EQ(code_of(build_zip({short_extra})), "zip-end-of-data");

  // A zip64 end record whose locator points elsewhere is found by searching.
  ZOpts moved = zip64;
  moved.zip64->record_offset = 7;
  EXPECT_EQ(code_of(build_zip({sizes}, moved)), "ok");
}

// Zip64 extensible data: the host's loop over it only ends by failing, or never.
TEST(ZipLoad, Zip64ExtensibleData) {
  // Each field is a 2-byte ID and a 4-byte length of 0, so every field takes 6 bytes.
  auto fields = [](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += std::string("\x01\x00", 2) + le32(0);
    return s;
  };
  auto with = [](std::string ext) {
    ZOpts o;
    o.total = 0xFFFF;
    o.zip64 = ziptest::Zip64{};
    o.zip64->extensible = std::move(ext);
    return build_zip({{"a"}}, o);
  };
  // A length of -6 takes the next field back to the same position, after its own 6-byte header.
  EXPECT_EQ(code_of(with(std::string("\x01\x00", 2) + le32(static_cast<std::uint32_t>(-6)))),
            "zip-hang");
  // A zero-length field at p leads to p + 6. A -12 length there leads back to p, making a
  // two-field cycle.
  EXPECT_EQ(code_of(with(std::string("\x01\x00", 2) + le32(0) + std::string("\x02\x00", 2) +
                         le32(static_cast<std::uint32_t>(-12)))),
            "zip-hang");
  // After three fields the following bytes are read as more fields until the reads run out of
  // data.
  EXPECT_EQ(code_of(with(fields(3))), "zip-end-of-data");
  // The jump goes before the start, so it fails rather than loops.
  EXPECT_EQ(code_of(with(std::string("\x01\x00", 2) + le32(static_cast<std::uint32_t>(-100000)))),
            "zip-end-of-data");
  // Bounded work: 100,000 field positions are a hang even where the host would, much later,
  // run into the end of the data. Here the locator after the fields is one more position.
  EXPECT_EQ(code_of(with(fields(99998))), "zip-end-of-data");
  EXPECT_EQ(code_of(with(fields(99999))), "zip-hang");
}

// The end record's count is not used to cap or require entries. Five declared with two present
// loads two, and zero declared with one present still loads.
TEST(ZipLoad, CountsNeedNotMatch) {
  ZOpts more;
  more.total = 5;
  const Buf z_bytes = build_zip({{"a"}, {"b"}}, more);
  auto z = load(view(z_bytes));
  ASSERT_TRUE(z);
  EXPECT_EQ(z.value().files.size(), 2u);
  ZOpts none;
  none.total = 0;
  EXPECT_EQ(code_of(build_zip({{"a"}}, none)), "ok");
}

TEST(ZipLoad, SixtyFiveThousandEntriesThroughZip64) {
  std::vector<ZEntry> many;
  // 65535 empty stored entries. The classic end record writes 0xFFFF, and the zip64 record carries
  // the real count.
  for (int i = 0; i < 65535; ++i) many.push_back({std::to_string(i), "", 0});
  ZOpts o;
  o.zip64 = ziptest::Zip64{};
  const Buf z_bytes = build_zip(many, o);
  auto z = load(view(z_bytes));
  ASSERT_TRUE(z) << z.refusal().code();
  ASSERT_EQ(z.value().files.size(), 65535u);
  EXPECT_EQ(z.value().files[0].first, u"0");
  EXPECT_EQ(z.value().files[65534].first, u"65534");  // index names in numeric order
}

// Hostile archives: every mutation ends with a file map or a code, entries inflate within their
// limit, and (under the sanitizers) nothing outside the data is read.
TEST(ZipLoad, MutatedArchivesEndCleanly) {
  // A fixed seed makes every round reproducible.
  std::mt19937 rng(20240607);
  auto pick = [&](std::uint32_t n) {
    return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng);
  };
  std::vector<Buf> bases;
  bases.push_back(build_zip({{"a.txt", std::string(40000, 'a')}, {"b/", ""}, {"c", "stored", 0}}));
  ZOpts z64;
  z64.cd_offset = 0xFFFFFFFF;
  z64.zip64 = ziptest::Zip64{};
  bases.push_back(build_zip({{"1"}, {"0", std::string(70000, 'z')}}, z64));
  ZOpts prefixed;
  prefixed.prefix = "PK\x05\x06 junk";
  bases.push_back(build_zip({{"x"}}, prefixed));

  // These are values at the 16-bit, 32-bit and signed boundaries, written over random spots.
  const std::uint32_t special[] = {0,          1,          0xFFFF,     0xFFFFFFFF,
                                   0x7FFFFFFF, 0x80000000, 0xFFFFFFFA, 46};
  int loaded = 0, failed = 0;
  for (int round = 0; round < 3000; ++round) {
    Buf b = bases[pick(static_cast<std::uint32_t>(bases.size()))];
    const int edits = 1 + static_cast<int>(pick(4));
    for (int k = 0; k < edits; ++k) {
      switch (pick(4)) {
        case 0:
          b[pick(static_cast<std::uint32_t>(b.size()))] = static_cast<std::uint8_t>(pick(256));
          break;
        case 1: {
          // Overwrites four bytes at a random position with one of the special values.
          const std::uint32_t at = pick(static_cast<std::uint32_t>(b.size() - 4));
          const std::uint32_t v = special[pick(8)];
          for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
          break;
        }
        case 2:
          // Truncates to a length from 1 to the current size.
          b.resize(pick(static_cast<std::uint32_t>(b.size())) + 1);
          break;
        default:
          // Prepends up to 63 copies of one byte, which shifts every absolute position.
          b.insert(b.begin(), pick(64), static_cast<std::uint8_t>(pick(256)));
      }
      // Editing stops below 8 bytes, so a later 4-byte write always fits.
      if (b.size() < 8) break;
    }
    Buf exact(b);  // exactly sized, so any overread is caught by the sanitizer
    auto z = load(view(exact));
    if (!z) {
      ++failed;
      // Every refusal, whatever the damage, must carry a code that starts with "zip-".
      EXPECT_EQ(z.refusal().code().rfind("zip-", 0), 0u) << z.refusal().code();
      continue;
    }
    ++loaded;
    // The 1 MiB budget is shared by all entries of one archive, and each entry is also limited to
    // 256 KiB.
    std::int64_t budget = 1 << 20;
    for (const auto& [name, e] : z.value().files) {
      auto r = inflate_entry(e, 1 << 18, &budget);
      if (r) {
        EXPECT_LE(r.value().size(), 1u << 18);
      }
    }
  }
  EXPECT_GT(loaded, 100);
  EXPECT_GT(failed, 100);
}

}  // namespace
}  // namespace morvid::zip
