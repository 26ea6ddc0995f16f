// DOCX extraction on documents written by the host's document writer from known lists: the
// enriched text, skipped count and pictures (ordinal, media type, size, bytes) the lists imply,
// and the lines outside tables as mammoth read them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/docx.hpp"
#include "morvid/rules/sha256.hpp"
#include "oracle.hpp"

namespace morvid::import {
namespace {

// Decodes each oracle case's stored archive and extracts it under both path flavours, requiring
// success each time and reporting the refusal code with the case name otherwise. The base64 helper
// skips every character outside the alphabet, padding included, and emits a byte whenever eight
// bits have gathered: in "TWE=" the values 19 and 22 make twelve bits and give 0x4D, then 4 brings
// ten bits and gives 0x61, and the two bits left over are dropped. media_sizes is read by image
// position, so it must hold one size per picture in element order, while the bytes are found
// through each element's media index.
std::vector<std::uint8_t> base64(const Units& text) {
  auto value = [](char16_t c) -> int {
    if (c >= u'A' && c <= u'Z') return c - u'A';
    if (c >= u'a' && c <= u'z') return c - u'a' + 26;
    if (c >= u'0' && c <= u'9') return c - u'0' + 52;
    if (c == u'+') return 62;
    if (c == u'/') return 63;
    return -1;
  };
  std::vector<std::uint8_t> out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char16_t c : text) {
    const int v = value(c);
    if (v < 0) continue;  // padding
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
    }
  }
  return out;
}

TEST(DocxOracle, WrittenDocuments) {
  const std::vector<JsVal> cases = testing::oracle_cases("docx-corpus");
  // Guards against an empty or short corpus, where the loops below would check nothing.
  ASSERT_GE(cases.size(), 4u);
  for (const JsVal& c : cases) {
    const std::string name = to_utf8(get(c, "name").as_string());
    const std::vector<std::uint8_t> bytes = base64(get(c, "docx").as_string());
    for (bool win32 : {false, true}) {
      Result<Docx> r = extract_docx(bytes, win32);
      ASSERT_TRUE(r.ok()) << name << " " << r.refusal().code();
      const Docx& d = r.value();
      EXPECT_EQ(enriched_text(d), get(c, "text").as_string()) << name;
      EXPECT_EQ(static_cast<double>(d.skipped), get(c, "skipped").as_number()) << name;
      const Array& images = get(c, "images").as_array();
      std::vector<const DocxElem*> got;
      for (const DocxElem& e : d.elements)
        if (e.is_image()) got.push_back(&e);
      ASSERT_EQ(got.size(), images.size()) << name;
      const std::vector<std::int64_t> sizes = media_sizes(d);
      for (std::size_t i = 0; i < got.size(); ++i) {
        const JsVal& want = images[i];
        EXPECT_EQ(static_cast<double>(got[i]->ordinal), get(want, "index").as_number()) << name;
        EXPECT_EQ(got[i]->media_type, get(want, "type").as_string()) << name;
        EXPECT_EQ(static_cast<double>(sizes[i]), get(want, "size").as_number()) << name;
        const zip::ByteBuffer& m = d.media.at(got[i]->media);
        EXPECT_EQ(ascii_units(sha256_hex(m.data(), m.size())), get(want, "sha256").as_string()) << name;
      }
      // mammoth's lines outside tables appear as text elements, in order.
      std::size_t next = 0;
      const Array& outside = get(c, "outside").as_array();
      // Only a subsequence match: each expected line must appear in order among the non-image
      // texts, and other elements, such as table rows, may sit between them.
      for (const DocxElem& e : d.elements)
        if (!e.is_image() && next < outside.size() && e.text == outside[next].as_string()) ++next;
      EXPECT_EQ(next, outside.size()) << name;
    }
  }
}

}  // namespace
}  // namespace morvid::import
