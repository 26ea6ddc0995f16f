// PDF trace replay on traces of real PDF readings (pdf-lib documents read by pdf.js through a
// harness that applies the host's import rules): the replay gives the host's enriched text,
// skipped count and images, and each broken trace its code.
#include <gtest/gtest.h>

#include <string>

#include "import/pdf.hpp"
#include "oracle.hpp"

namespace morvid::import {
namespace {

TEST(PdfOracle, HostTraces) {
  int read = 0, broken = 0;
  for (const JsVal& c : testing::oracle_cases("pdf-corpus")) {
    const std::string name = to_utf8(get(c, "name").as_string());
    Result<Pdf> r = replay(get(c, "trace"));
    if (const Units* code = get(c, "code").if_string()) {
      ++broken;
      ASSERT_FALSE(r.ok()) << name;
      EXPECT_EQ(ascii_units(r.refusal().code()), *code) << name;
      continue;
    }
    ++read;
    ASSERT_TRUE(r.ok()) << name << " " << r.refusal().code();
    const JsVal& want = get(c, "want");
    EXPECT_EQ(enriched_text(r.value()), get(want, "text").as_string()) << name;
    EXPECT_EQ(static_cast<double>(r.value().skipped), get(want, "skipped").as_number()) << name;
    Array images;
    for (const PdfElem& e : r.value().elements)
      if (e.is_image())
        images.push_back(JsVal::array({JsVal::number(e.ordinal), JsVal::number(static_cast<double>(e.size))}));
    EXPECT_TRUE(JsVal::array(images) == get(want, "images")) << name;
  }
  EXPECT_EQ(read, 4);
  EXPECT_EQ(broken, 10);
}

}  // namespace
}  // namespace morvid::import
