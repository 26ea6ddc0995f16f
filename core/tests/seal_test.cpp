/*
 * Tests authenticated sealing. seal and seal_with_nonce encrypt a plaintext under a DataKey, bind
 * in additional data, and produce the nonce, then the ciphertext, then the tag. open reverses this
 * only when the key, the additional data and every byte match. The first test pins the exact bytes
 * for a fixed key and nonce. The rest check sizes, appending to a buffer, fresh randomness, and
 * that open refuses tampering, wrong bindings and short inputs and leaves no output behind.
 */
#include "morvid/core/seal.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace morvid::core {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads two hex digits at a time and ignores a trailing odd digit.
Bytes hex(std::string_view h) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(std::string(h.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

Bytes text(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

// Key bytes run first, first+1 and so on, giving a repeatable key.
DataKey fixed_key(std::uint8_t first) {
  std::array<std::uint8_t, kKeyBytes> k;
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(first + i);
  return DataKey::from_bytes(k);
}

Nonce fixed_nonce(std::uint8_t first) {
  Nonce n;
  for (std::size_t i = 0; i < n.size(); ++i) n[i] = static_cast<std::uint8_t>(first + i);
  return n;
}

// AEAD_XChaCha20_Poly1305 example of draft-irtf-cfrg-xchacha, appendix A.3.1.
TEST(Seal, MatchesTheXChaCha20Poly1305TestVector) {
  const DataKey key = fixed_key(0x80);
  const Nonce nonce = fixed_nonce(0x40);
  const Bytes aad = hex("50515253c0c1c2c3c4c5c6c7");
  const Bytes plaintext = text(
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
      "future, sunscreen would be it.");
  const Bytes ciphertext =
      hex("bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb"
          "731c7f1b0b4aa6440bf3a82f4eda7e39ae64c6708c54c216cb96b72e1213b452"
          "2f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc369488f76b2383565d3fff9"
          "21f9664c97637da9768812f615c68b13b52e");
  const Bytes tag = hex("c0875924c1c7987947deafd8780acf49");

  // The sealed form is 24 nonce bytes, the ciphertext, then a 16-byte tag, so the expected output
  // is their concatenation.
  Bytes expected(nonce.begin(), nonce.end());
  expected.insert(expected.end(), ciphertext.begin(), ciphertext.end());
  expected.insert(expected.end(), tag.begin(), tag.end());

  auto sealed = seal_with_nonce(key, nonce, plaintext, aad);
  ASSERT_TRUE(sealed.ok()) << sealed.error();
  EXPECT_EQ(sealed.value(), expected);

  auto opened = open(key, expected, aad);
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(opened.value(), plaintext);
}

TEST(Seal, EmptyPlaintextSealsToFortyBytesAndOpens) {
  const DataKey key = fixed_key(1);
  auto sealed = seal(key, {}, text("aad"));
  ASSERT_TRUE(sealed.ok());
  // The 40 bytes are 24 of nonce and 16 of tag, since an empty plaintext gives an empty
  // ciphertext.
  EXPECT_EQ(sealed.value().size(), 40u);
  auto opened = open(key, sealed.value(), text("aad"));
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_TRUE(opened.value().empty());
}

TEST(Seal, AppendsAfterWhatTheBufferHolds) {
  const DataKey key = fixed_key(1);
  Bytes out = {7, 7};
  ASSERT_TRUE(seal_with_nonce(key, fixed_nonce(0), text("abc"), {}, out).ok());
  ASSERT_EQ(out.size(), 2u + 3u + kSealOverhead);
  EXPECT_EQ(out[0], 7);
  // The sealed bytes follow the two existing ones, so open gets the span from offset 2.
  EXPECT_EQ(open(key, std::span(out).subspan(2), {}).value(), text("abc"));
}

TEST(Seal, FreshNoncesAndKeysDiffer) {
  auto k1 = DataKey::generate();
  auto k2 = DataKey::generate();
  ASSERT_TRUE(k1.ok() && k2.ok());
  EXPECT_NE(Bytes(k1.value().data(), k1.value().data() + kKeyBytes),
            Bytes(k2.value().data(), k2.value().data() + kKeyBytes));
  auto a = seal(k1.value(), text("same"), {});
  auto b = seal(k1.value(), text("same"), {});
  ASSERT_TRUE(a.ok() && b.ok());
  // seal draws a new nonce on each call, so the same key and plaintext give different first 24
  // bytes.
  EXPECT_NE(Bytes(a.value().begin(), a.value().begin() + 24),
            Bytes(b.value().begin(), b.value().begin() + 24));
}

class OpenRefuses : public ::testing::Test {
 protected:
  const DataKey key = fixed_key(0x10);
  const Bytes aad = text("org:e0|partition:1|event:0001");
  const Bytes plaintext = text("receive 12 docks");
  // Built anew for each test from a fixed nonce. With the 16-byte plaintext it holds 24 + 16 + 16
  // = 56 bytes.
  Bytes sealed = seal_with_nonce(key, fixed_nonce(3), plaintext, aad).value();
};

TEST_F(OpenRefuses, AnyFlippedBit) {
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    // Flipping the lowest and highest bit of every byte reaches the nonce, the ciphertext and the
    // tag. Each change must fail authentication rather than decrypt to other text.
    for (int bit : {0, 7}) {
      Bytes t = sealed;
      t[i] ^= static_cast<std::uint8_t>(1 << bit);
      auto r = open(key, t, aad);
      ASSERT_FALSE(r.ok()) << "byte " << i << " bit " << bit;
      EXPECT_EQ(r.error(), kNotAuthentic);
    }
  }
}

TEST_F(OpenRefuses, AnotherBindingOrKey) {
  auto wrong_aad = open(key, sealed, text("org:e0|partition:1|event:0002"));
  ASSERT_FALSE(wrong_aad.ok());
  EXPECT_EQ(wrong_aad.error(), kNotAuthentic);
  // Only failure is required here, not which error.
  auto no_aad = open(key, sealed, {});
  EXPECT_FALSE(no_aad.ok());
  auto wrong_key = open(fixed_key(0x11), sealed, aad);
  ASSERT_FALSE(wrong_key.ok());
  EXPECT_EQ(wrong_key.error(), kNotAuthentic);
}

TEST_F(OpenRefuses, TruncationsAndShortInputs) {
  // Below the 40-byte overhead there is no room for a nonce and a tag, hence kTooShort. From 40 to
  // 55 bytes the layout parses, but the tag no longer matches.
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{39}}) {
    auto r = open(key, std::span(sealed).first(n), aad);
    ASSERT_FALSE(r.ok()) << n;
    EXPECT_EQ(r.error(), kTooShort) << n;
  }
  for (std::size_t n = 40; n < sealed.size(); ++n) {
    auto r = open(key, std::span(sealed).first(n), aad);
    ASSERT_FALSE(r.ok()) << n;
    EXPECT_EQ(r.error(), kNotAuthentic) << n;
  }
}

TEST_F(OpenRefuses, LeavesNoPlaintextBehind) {
  Bytes out = {1, 2, 3};
  Bytes t = sealed;
  t.back() ^= 1;
  // The buffer starts with three bytes and must end empty, so a failed open leaves neither earlier
  // contents nor any decrypted bytes.
  EXPECT_FALSE(open_into(key, t, aad, out).ok());
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace morvid::core
