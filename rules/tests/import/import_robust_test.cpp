// Hostile input: written documents and real traces with random damage. Every outcome is a
// result or one of the reader's own codes; nothing crashes or reads out of bounds (the
// sanitizer build runs these too).
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "import/docx.hpp"
#include "import/pdf.hpp"
#include "oracle.hpp"

namespace morvid::import {
namespace {

// Two fuzz loops with fixed seeds, so every run repeats the same damage: one alters the bytes of
// the "mixed" written document and extracts them, the other swaps a value in each PDF corpus trace
// and replays it. A success must survive rendering its enriched text, and for archives computing
// media sizes too; a failure must carry a code with one of the readers' prefixes. The prefix
// helper works because rfind from position 0 can only match at the start.
bool starts(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}

// Same decoder as in the oracle test: characters outside the alphabet are skipped and a byte is
// emitted per eight gathered bits.
std::vector<std::uint8_t> base64(const Units& text) {
  std::vector<std::uint8_t> out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char16_t c : text) {
    int v = c >= u'A' && c <= u'Z' ? c - u'A' : c >= u'a' && c <= u'z' ? c - u'a' + 26
            : c >= u'0' && c <= u'9' ? c - u'0' + 52 : c == u'+' ? 62 : c == u'/' ? 63 : -1;
    if (v < 0) continue;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
    }
  }
  return out;
}

TEST(ImportRobust, DamagedArchives) {
  std::vector<std::uint8_t> original;
  for (const JsVal& c : testing::oracle_cases("docx-corpus"))
    if (get(c, "name").as_string() == u"mixed") original = base64(get(c, "docx").as_string());
  ASSERT_FALSE(original.empty());
  std::mt19937 rng(0x5eed);
  int read = 0;
  for (int round = 0; round < 400; ++round) {
    std::vector<std::uint8_t> bytes = original;
    // Damage kind follows round % 4 while the path flavour follows round % 2, so truncation and
    // overwrite always run without win32, and flips and insertions always with it.
    switch (round % 4) {
      case 0:
        // Keeps fewer bytes than the original, possibly none.
        bytes.resize(rng() % bytes.size());
        break;
      case 1:
        // XOR with a value from 1 to 255 always changes the byte.
        for (int k = 0; k < 4; ++k) bytes[rng() % bytes.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
        break;
      case 2: {  // a run of bytes overwritten inside the central directory area, near the end
        // at falls within the last min(size, 2000) bytes, and the run of eight is clipped at the
        // end.
        const std::size_t at = bytes.size() - 1 - rng() % std::min<std::size_t>(bytes.size(), 2000);
        for (std::size_t k = at; k < std::min(bytes.size(), at + 8); ++k) bytes[k] = static_cast<std::uint8_t>(rng());
        break;
      }
      default:
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(rng() % bytes.size()), static_cast<std::uint8_t>(rng()));
    }
    Result<Docx> r = extract_docx(bytes, round % 2 == 1);
    if (r.ok()) {
      ++read;
      (void)enriched_text(r.value());
      (void)media_sizes(r.value());
      continue;
    }
    const std::string& code = r.refusal().code();
    EXPECT_TRUE(starts(code, "zip-") || starts(code, "xml-") || starts(code, "docx-") ||
                starts(code, "bounds-") || code == "damaged")
        << code;
  }
  // At least one damaged archive must still read, so the success path runs too.
  EXPECT_GT(read, 0);
}

TEST(ImportRobust, DamagedTraces) {
  const std::vector<JsVal> cases = testing::oracle_cases("pdf-corpus");
  std::mt19937 rng(0x7ace);
  const JsVal odd[] = {JsVal(), JsVal::null(), JsVal::boolean(true), JsVal::number(1), JsVal::number(2),
                       JsVal::number(-1), JsVal::number(1e300), JsVal::string(Units(u"1")),
                       JsVal::array({JsVal::number(1)}), JsVal::array({JsVal::number(3), JsVal::number(1), JsVal::number(2)}),
                       JsVal::object()};
  // Replaces one value somewhere in the tree by an odd one.
  std::function<void(JsVal&, int)> damage = [&](JsVal& v, int depth) {
    // At each array or object the walk descends with chance two in three, down to depth 8, and
    // otherwise replaces the value it stands on.
    if (Array* a = v.if_array(); a && !a->empty() && depth < 8 && rng() % 3) return damage((*a)[rng() % a->size()], depth + 1);
    if (Object* o = v.if_object(); o && !o->empty() && depth < 8 && rng() % 3) return damage((*o)[rng() % o->size()].value, depth + 1);
    v = odd[rng() % std::size(odd)];
  };
  int rounds = 0;
  for (const JsVal& c : cases) {
    for (int k = 0; k < 60; ++k, ++rounds) {
      JsVal trace = get(c, "trace");
      damage(trace, 0);
      Result<Pdf> r = replay(trace);
      if (r.ok()) {
        (void)enriched_text(r.value());
      } else {
        EXPECT_TRUE(starts(r.refusal().code(), "pdf-")) << r.refusal().code();
      }
    }
  }
  // With 60 rounds per case this needs at least 9 corpus cases, since 8 give only 480.
  EXPECT_GT(rounds, 500);
}

}  // namespace
}  // namespace morvid::import
