// Character boundaries against the host's runtime: Node's Intl.Segmenter splits the same
// random texts. The alphabet holds characters whose break rules are the same in this ICU and in
// Node's newer one (Indic conjunct rules changed in between, so Indic letters are left out).
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "json_reader.hpp"
#include "morvid/ocr/words.hpp"
#include "subprocess.hpp"

namespace morvid::ocr {
namespace {

constexpr char32_t kAlphabet[] = {U'a',   U'Z',    U'0',    U' ',    U'\t',  U'\r',   U'\n',
                                  0x01,   0x0301,  0x0308,  0x200D,  0xFE0F, 0x1F469, 0x1F4BB,
                                  0x2764, 0x1F3FB, 0x1F1EB, 0x1F1F7, 0x1100, 0x1161,  0x11A8,
                                  0xAC00, 0xAC01,  0x0E33,  0x0600,  0x00A0, 0x3000,  0x00E9};

std::string utf8(const std::vector<char32_t>& cps) {
  std::string out;
  for (const char32_t c : cps) testing::append_utf8(out, c);
  return out;
}

// Reads code points in hex, one text per line; prints its boundaries as UTF-8 byte offsets.
constexpr const char* kOracle = R"(
const seg = new Intl.Segmenter('en', { granularity: 'grapheme' });
const lines = require('fs').readFileSync(0, 'utf8').split('\n').filter(Boolean);
for (const line of lines) {
  const s = String.fromCodePoint(...line.split(' ').map((h) => parseInt(h, 16)));
  const out = [0];
  for (const { index, segment } of seg.segment(s)) {
    out.push(Buffer.byteLength(s.slice(0, index + segment.length)));
  }
  console.log(out.join(' '));
}
)";

TEST(GraphemeOracle, AgreesWithTheHostRuntime) {
  std::mt19937 rng(20250301);
  std::vector<std::vector<char32_t>> texts;
  std::ostringstream input;
  for (int i = 0; i < 600; ++i) {
    std::vector<char32_t> cps(1 + rng() % 10);
    for (auto& c : cps) c = kAlphabet[rng() % std::size(kAlphabet)];
    for (std::size_t k = 0; k < cps.size(); ++k)
      input << (k ? " " : "") << std::hex << static_cast<std::uint32_t>(cps[k]);
    input << "\n";
    texts.push_back(cps);
  }
  const testing::Finished node =
      testing::run({MORVID_NODE_EXECUTABLE, "-e", kOracle}, {}, input.str());
  ASSERT_EQ(node.status, 0);
  std::istringstream answers(node.out);
  std::size_t checked = 0;
  for (const auto& cps : texts) {
    std::string line;
    ASSERT_TRUE(std::getline(answers, line));
    std::vector<std::size_t> expected;
    std::istringstream numbers(line);
    for (std::size_t n; numbers >> n;) expected.push_back(n);
    const std::string text = utf8(cps);
    EXPECT_EQ(grapheme_boundaries(text), expected) << "text of " << cps.size() << " code points";
    ++checked;
  }
  EXPECT_EQ(checked, texts.size());
}

}  // namespace
}  // namespace morvid::ocr
