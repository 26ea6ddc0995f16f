/*
 * Tests the binary envelope codec. encode_envelope writes an Envelope (event id, hlc, partition
 * and a tagged body) as bytes, and decode_envelope reads them back or fails with one of the wire
 * error constants. Helpers build envelopes with patterned ids so that whole encodings can be
 * compared byte for byte. The tests pin the exact layout and round-trip each body kind at boundary
 * values. They require cut, oversized or malformed input to fail with its own reason, and they
 * feed the decoder seeded random and mutated bytes.
 */
#include "morvid/core/envelope.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "wire.hpp"
#include "utf8.hpp"

namespace morvid::core {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Fills the id with seed, seed+1 and so on, wrapping past 0xFF through the cast, so each seed
// leaves a distinct pattern in the encoded bytes.
Id16 id_of(std::uint8_t seed) {
  Id16 id;
  for (std::size_t k = 0; k < id.size(); ++k) id[k] = static_cast<std::uint8_t>(seed + k);
  return id;
}

Envelope with_body(EventBody body, std::uint64_t hlc = 0x1234'5678'9ABC,
                   std::uint32_t partition = 7) {
  Envelope e;
  e.event_id = id_of(0xA0);
  e.hlc = hlc;
  e.partition = partition;
  e.body = std::move(body);
  return e;
}

// Records a failed encode as a non-fatal failure and returns an empty vector, so a loop over many
// envelopes keeps going.
Bytes encode(const Envelope& e) {
  auto r = encode_envelope(e);
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? r.value() : Bytes{};
}

// Covers each body kind plus edge values: empty and non-ASCII texts, a false flag, both int32
// extremes for quantities, the largest hlc and partition, and hlc and partition of zero.
std::vector<Envelope> every_kind() {
  return {
      with_body(ModelDefined{id_of(1), true, "Dock 2", "Maker \xC3\xA9\xF0\x9F\x94\xA7"}),
      with_body(ModelDefined{id_of(1), false, "", ""}),
      with_body(ItemDefined{id_of(2), id_of(3)}),
      with_body(StockAdjusted{id_of(4), id_of(5), -1}),
      with_body(StockAdjusted{id_of(4), id_of(5), INT32_MIN}),
      with_body(StockMoved{id_of(6), id_of(7), id_of(8), INT32_MAX}),
      with_body(UnitReceived{id_of(9), id_of(10), "SN0123456789"}),
      with_body(UnitMoved{id_of(11), id_of(12)}),
      with_body(UnitInstalled{id_of(13), id_of(14)}),
      with_body(UnitRemoved{id_of(15), id_of(16)}),
      with_body(UnitAssigned{id_of(17), id_of(18)}),
      with_body(UnitUnassigned{id_of(19)}, UINT64_MAX, UINT32_MAX),
      with_body(UnitSeen{id_of(20), id_of(21)}, 0, 0),
      with_body(ProcedureLinked{id_of(22), id_of(23)}),
  };
}

TEST(Envelope, EveryKindRoundTrips) {
  for (const Envelope& e : every_kind()) {
    const Bytes bytes = encode(e);
    auto back = decode_envelope(bytes);
    ASSERT_TRUE(back.ok()) << "variant " << e.body.index() << ": " << back.error();
    EXPECT_EQ(back.value(), e) << "variant " << e.body.index();
  }
}

// Expected order: version byte 1, the 16 event id bytes, hlc and partition as unsigned varints,
// the variant tag as a varint (2 for StockAdjusted here), then the body fields, with the signed
// quantity zigzagged before its varint.
TEST(Envelope, LayoutIsVersionIdVarintsAndTaggedBody) {
  Envelope e = with_body(StockAdjusted{id_of(0x10), id_of(0x20), -2}, 300, 1);
  const Bytes bytes = encode(e);
  Bytes expected = {1};
  expected.insert(expected.end(), e.event_id.begin(), e.event_id.end());
  // 300 is 0b1'0010'1100. Its low seven bits 0x2C, with the continuation bit set, give 0xAC, and
  // the rest, 300 >> 7 = 2, ends the varint.
  expected.insert(expected.end(), {0xAC, 0x02});  // hlc 300
  expected.push_back(0x01);                       // partition 1
  expected.push_back(0x02);                       // variant 2
  const Id16 item = id_of(0x10), location = id_of(0x20);
  expected.insert(expected.end(), item.begin(), item.end());
  expected.insert(expected.end(), location.begin(), location.end());
  expected.push_back(0x03);  // zigzag(-2)
  EXPECT_EQ(bytes, expected);
}

// Zigzag maps n >= 0 to 2n and negative n to -2n-1, so small magnitudes of either sign stay in one
// varint byte. The int32 extremes take the top two uint32 values, so the mapping fills the range
// without overflow.
TEST(Envelope, ZigzagMapsSmallMagnitudesToSmallNumbers) {
  const std::pair<std::int32_t, std::uint32_t> cases[] = {
      {0, 0}, {-1, 1}, {1, 2}, {-2, 3}, {INT32_MAX, 0xFFFFFFFEu}, {INT32_MIN, 0xFFFFFFFFu}};
  for (const auto& [n, z] : cases) {
    EXPECT_EQ(wire::zigzag(n), z) << n;
    EXPECT_EQ(wire::unzigzag(z), n) << n;
  }
}

// Decoding stops once the body is complete, so decode_envelope alone cannot tell whether extra
// bytes follow an envelope.
TEST(Envelope, TrailingBytesAfterACompleteEnvelopeAreNotExamined) {
  Bytes bytes = encode(with_body(UnitUnassigned{id_of(1)}));
  bytes.insert(bytes.end(), {0xFF, 0xFF, 0xFF});
  EXPECT_TRUE(decode_envelope(bytes).ok());
}

TEST(Envelope, EncodingRefusesTextsThatAreNotUtf8) {
  // The 9 already in the buffer checks that the appending overload writes nothing on failure, so a
  // bad text cannot leave a partial envelope after earlier data.
  std::vector<std::uint8_t> out = {9};
  const Status s = encode_envelope(with_body(UnitReceived{id_of(1), id_of(2), "SN\xFF"}), out);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.error(), wire::kBadUtf8);
  EXPECT_EQ(out, (Bytes{9})) << "the output is left as it was";
}

// Every proper prefix of a valid encoding ends early.
TEST(EnvelopeDecoding, EveryTruncationEndsEarly) {
  // No field is optional, so any cut, from the empty prefix at n = 0 to one missing only the last
  // byte, must report kEndedEarly and not a varint or UTF-8 error from a half-read field.
  for (const Envelope& e : every_kind()) {
    const Bytes bytes = encode(e);
    for (std::size_t n = 0; n < bytes.size(); ++n) {
      auto r = decode_envelope(std::span(bytes).first(n));
      ASSERT_FALSE(r.ok()) << "variant " << e.body.index() << " cut at " << n;
      EXPECT_EQ(r.error(), wire::kEndedEarly);
    }
  }
}

// A header: version, event id, then the given hlc/partition/variant bytes.
Bytes header(std::initializer_list<std::uint8_t> rest) {
  Bytes b = {1};
  const Id16 id = id_of(0x40);
  b.insert(b.end(), id.begin(), id.end());
  b.insert(b.end(), rest);
  return b;
}

Bytes append(Bytes b, std::initializer_list<std::uint8_t> rest) {
  b.insert(b.end(), rest);
  return b;
}

Bytes append_id(Bytes b) {
  const Id16 id = id_of(0x50);
  b.insert(b.end(), id.begin(), id.end());
  return b;
}

// In header({h, p, v}) the three bytes are hlc, partition and variant. The variant 0 body, as
// these cases lay it out, is an id, a flag byte, then each text as a length varint and its bytes.
TEST(EnvelopeDecoding, HostileInputsFailWithTheirReason) {
  // Nine 0xFF bytes carry 63 one-bits and the final 0x01 sets bit 63, so this is 2^64-1, the
  // largest ten-byte varint.
  const Bytes ten_byte_max = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
  struct Case {
    const char* name;
    Bytes bytes;
    const char* error;
  };
  // A 64-bit varint fits in ten bytes, and the tenth may carry only bit 63, so eleven bytes or a
  // tenth byte of 0x02 is too long. A 32-bit varint fits in five bytes whose last holds four bits,
  // so 0x10 or 0x1F there sets bit 32. Variant 2^32-1 fits but, like 12, is no known tag.
  const Case cases[] = {
      {"empty", {}, wire::kEndedEarly},
      {"sixteen bytes only", Bytes(16, 1), wire::kEndedEarly},
      {"hlc of 11 bytes",
       header({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}),
       wire::kVarintTooLong},
      {"hlc past 64 bits", header({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}),
       wire::kVarintTooLong},
      {"partition of 6 bytes", header({0x00, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}),
       wire::kVarintTooLong},
      {"partition past 32 bits", header({0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x10}),
       wire::kVarintTooLong},
      {"variant 12", header({0x00, 0x00, 0x0C}), wire::kBadVariant},
      {"variant past 32 bits", header({0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F}),
       wire::kVarintTooLong},
      {"variant 2^32-1", header({0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), wire::kBadVariant},
      {"tracked flag 2", append(append_id(header({0x00, 0x00, 0x00})), {0x02}), wire::kBadBool},
      {"tracked flag 0xFF", append(append_id(header({0x00, 0x00, 0x00})), {0xFF}), wire::kBadBool},
      {"name overlong UTF-8", append(append_id(header({0x00, 0x00, 0x00})), {1, 2, 0xC0, 0xAF}),
       wire::kBadUtf8},
      {"name with a surrogate",
       append(append_id(header({0x00, 0x00, 0x00})), {1, 3, 0xED, 0xA0, 0x80}), wire::kBadUtf8},
      {"name past U+10FFFF",
       append(append_id(header({0x00, 0x00, 0x00})), {1, 4, 0xF4, 0x90, 0x80, 0x80}),
       wire::kBadUtf8},
      {"name cut inside a character", append(append_id(header({0x00, 0x00, 0x00})), {1, 1, 0xC3}),
       wire::kBadUtf8},
      {"name longer than the input", append(append_id(header({0x00, 0x00, 0x00})), {1, 5, 'a'}),
       wire::kEndedEarly},
      {"name length of 2^64-1",
       [&] {
         // The name claims 2^64-1 bytes. The decoder must see that the input ends first and report
         // kEndedEarly, as it does for length 5 with one byte left.
         Bytes b = append(append_id(header({0x00, 0x00, 0x00})), {1});
         b.insert(b.end(), ten_byte_max.begin(), ten_byte_max.end());
         return b;
       }(),
       wire::kEndedEarly},
      {"quantity past 32 bits",
       append(append_id(append_id(header({0x00, 0x00, 0x02}))), {0xFF, 0xFF, 0xFF, 0xFF, 0x1F}),
       wire::kVarintTooLong},
  };
  for (const Case& c : cases) {
    auto r = decode_envelope(c.bytes);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

TEST(EnvelopeDecoding, LargestVarintsDecode) {
  Envelope e = with_body(UnitUnassigned{id_of(1)}, UINT64_MAX, UINT32_MAX);
  const Bytes bytes = encode(e);
  // hlc: nine 0xFF then 0x01; partition: four 0xFF then 0x0F.
  EXPECT_EQ(bytes[17 + 9], 0x01);
  // The hlc starts after the 17-byte version and id prefix and takes ten bytes. The partition
  // therefore starts at 27, and its fifth byte, 0x0F, holds the top four bits of UINT32_MAX.
  EXPECT_EQ(bytes[17 + 10 + 4], 0x0F);
  EXPECT_EQ(decode_envelope(bytes).value(), e);
}

// Random and mutated bytes: decoding answers every one without reading out of bounds (the
// sanitizer build checks the bounds).
TEST(EnvelopeDecoding, RandomAndMutatedBytesNeverMisbehave) {
  std::mt19937_64 rng(12345);
  const auto valid = every_kind();
  int decoded = 0;
  for (int round = 0; round < 20000; ++round) {
    Bytes b;
    // Even rounds decode 0 to 95 random bytes. Odd rounds XOR one to four positions of a valid
    // encoding with a nonzero value, so most of the input keeps a valid structure.
    if (round % 2 == 0) {
      b.resize(rng() % 96);
      for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    } else {
      b = encode(valid[rng() % valid.size()]);
      const int flips = 1 + static_cast<int>(rng() % 4);
      for (int k = 0; k < flips; ++k)
        b[rng() % b.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
    }
    auto r = decode_envelope(b);
    // A decoded value is compared after a second encode and decode, not byte for byte, because the
    // input may hold trailing bytes that the decoder ignored.
    if (r.ok()) {
      ++decoded;
      // Whatever decodes encodes again to bytes that decode to the same value.
      auto again = decode_envelope(encode(r.value()));
      ASSERT_TRUE(again.ok());
      EXPECT_EQ(again.value(), r.value());
    }
  }
  EXPECT_GT(decoded, 0);
}

TEST(Utf8, AcceptsWellFormedAndRejectsTheRest) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xC3\xA9", true},
      {"\xE2\x82\xAC", true},
      {"\xF0\x9F\x94\xA7", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"\x80", false},
      {"\xC1\xBF", false},
      {"\xE0\x9F\xBF", false},
      {"\xED\xBF\xBF", false},
      {"\xF0\x8F\xBF\xBF", false},
      {"\xF5\x80\x80\x80", false},
      {"\xE2\x82", false},
      {"\xE2\x28\xA1", false},
  };
  for (const auto& [text, ok] : cases) {
    EXPECT_EQ(is_utf8({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}), ok)
        << ::testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace morvid::core
