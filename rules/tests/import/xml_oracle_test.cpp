// The XML reader against libxml2 (xmllint) on a seeded corpus of written and mutated parts:
// the same verdict, and on accepted texts the same text content of the root. The known
// disagreements must stay exactly as recorded.
#include <gtest/gtest.h>

#include <string>

#include "import/docx.hpp"
#include "oracle.hpp"

namespace morvid::import {
namespace {

TEST(XmlOracle, AgreesWithLibxml2) {
  int accepted = 0, refused = 0, known = 0;
  for (const JsVal& c : testing::oracle_cases("xml-corpus")) {
    const std::string label = to_utf8(get(c, "label").as_string());
    const std::string text = to_utf8(get(c, "text").as_string());
    const bool lint_accepts = get(c, "accept").as_bool();
    Result<xml::Doc> r = parse_xml(zip::Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    std::string content;
    if (r.ok()) {
      const std::vector<xml::NodeId> top = r.value().element_children(0);
      ASSERT_EQ(top.size(), 1u) << label;
      content = to_utf8(xml::text_content(r.value(), top[0]));
    }
    if (const Units* k = get(c, "known").if_string()) {
      ++known;
      const std::string want = to_utf8(*k).substr(to_utf8(*k).find(':') + 1);
      EXPECT_EQ(r.ok() ? "accept" : r.refusal().code(), want) << label;
      const bool same = r.ok() == lint_accepts &&
                        (!r.ok() || content == to_utf8(get(c, "content").as_string()));
      EXPECT_FALSE(same) << label << ": no longer a disagreement";
      continue;
    }
    EXPECT_EQ(r.ok(), lint_accepts) << label << (r.ok() ? "" : " " + r.refusal().code()) << "\n" << text.substr(0, 400);
    if (r.ok() && lint_accepts) {
      ++accepted;
      EXPECT_EQ(content, to_utf8(get(c, "content").as_string())) << label;
    } else {
      ++refused;
    }
  }
  // The corpus must exercise both verdicts.
  EXPECT_GT(accepted, 50);
  EXPECT_GT(refused, 50);
  EXPECT_GT(known, 5);
}

}  // namespace
}  // namespace morvid::import
