// PDF trace replay: the encoding plan and check, page texts, the caps, the shared-image table and
// one broken trace per rule.
#include "import/pdf.hpp"

#include <gtest/gtest.h>

#include <string>

#include "test_util.hpp"

namespace morvid::import {
namespace {

using testing::J;
using testing::U;

// Renders encode_plan's answer for one metadata record as "WxH", or "none" when it gives no plan,
// so each case compares one string; the cast drops any fraction from the printed sides.
std::string plan(const std::string& m) {
  const std::optional<Plan> p = encode_plan(J(m));
  if (!p) return "none";
  return std::to_string(static_cast<long long>(p->width)) + "x" +
         std::to_string(static_cast<long long>(p->height));
}

// Enriched text, the image sizes and skipped; or the code.
std::string run(const std::string& trace) {
  // A refusal yields only its code, so broken and readable traces compare as one string; after the
  // enriched text each image adds " {ordinal:size}" in element order, and " skipped N" comes last
  // only when N is not zero.
  Result<Pdf> r = replay(J(trace));
  if (!r.ok()) return r.refusal().code();
  std::string out = to_utf8(enriched_text(r.value()));
  for (const PdfElem& e : r.value().elements)
    if (e.is_image()) out += " {" + std::to_string(e.ordinal) + ":" + std::to_string(e.size) + "}";
  if (r.value().skipped) out += " skipped " + std::to_string(r.value().skipped);
  return out;
}

// An inline image of 10 x 10 RGBA pixels encoded to `n` bytes.
std::string img(long long n) {
  // The encoded "d" equals the 10 x 10 source, which the plan keeps unscaled, so only "n" varies;
  // EncodedCheck shows an "n" of 0 or above 16777216 leaves the image unkept, which the traces use
  // for images that add nothing.
  return R"({"p":true,"x":true,"m":{"d":true,"w":10,"h":10,"l":400,"k":3},"e":{"d":[10,10],"n":)" +
         std::to_string(n) + "}}";
}
// Flags are spelled as Numbers here: a "p" of 1 is read like true, while 2 or "1" is refused
// below. The name "n" ties the uses of one shared image together, "c" marks a use served from the
// cache, and every use reports 7 bytes.
std::string shared(const std::string& name, bool cached) {
  return R"({"p":1,"n":")" + name + R"(","c":)" + (cached ? "1" : "false") +
         R"(,"m":{"d":1,"w":10,"h":10,"l":100,"k":1},"e":{"d":[10,10],"n":7}})";
}
std::string pages(const std::string& inner) {
  return R"({"pages":[)" + inner + "]}";
}

TEST(PdfReplay, EncodePlan) {
  struct Case {
    const char* m;
    const char* want;
  };
  // The expected plans fit dividing both sides by the smallest whole factor that brings the longer
  // side to 2200 or less, rounding down: 4400 needs 2 for 2200x500, 4401 needs 3 for 1467x333,
  // 9000 needs 5, 20000 needs 10. "d" is read by truthiness, so 0 and "" refuse while an empty
  // array passes.
  const Case cases[] = {
      {R"({"d":1,"w":4400,"h":1000,"l":4400000,"k":1})", "2200x500"},
      {R"({"d":1,"w":4401,"h":1000,"l":4401000,"k":1})", "1467x333"},
      {R"({"d":1,"w":1,"h":9000,"l":9000,"k":1})", "1x1800"},
      {R"({"d":1,"w":100,"h":100,"l":29999,"k":2})", "none"},
      {R"({"d":1,"w":100,"h":100,"l":30000,"k":2})", "100x100"},
      {R"({"d":1,"w":100,"h":100,"l":39999,"k":3})", "none"},
      {R"({"d":1,"w":100,"h":100,"l":10000,"k":7})", "none"},
      {R"({"d":1,"w":100,"h":100,"l":10000,"k":"1"})", "none"},
      {R"({"d":1,"w":100,"h":100,"l":30000})", "100x100"},
      {R"({"d":1,"w":100,"h":100,"l":30000,"k":0})", "100x100"},
      {R"({"d":1,"w":100,"h":100,"l":29999,"k":null})", "100x100"},
      {R"({"d":1,"w":100,"h":100,"l":9999})", "none"},
      {R"({"d":1,"w":100,"h":100,"l":"10000","k":1})", "none"},
      {R"({"d":0,"w":100,"h":100,"l":10000,"k":1})", "none"},
      {R"({"d":"","w":100,"h":100,"l":10000,"k":1})", "none"},
      {R"({"d":[],"w":100,"h":100,"l":10000,"k":1})", "100x100"},
      {R"({"d":1,"w":100.5,"h":100,"l":100000,"k":1})", "none"},
      {R"({"d":1,"w":0,"h":100,"l":100000,"k":1})", "none"},
      {R"({"d":1,"w":-1,"h":100,"l":100000,"k":1})", "none"},
      {R"({"d":1,"w":20001,"h":1,"l":100000,"k":1})", "none"},
      {R"({"d":1,"w":20000,"h":2000,"l":40000000,"k":1})", "2000x200"},
      {R"({"d":1,"w":20000,"h":2001,"l":50000000,"k":1})", "none"},
      {R"({"d":1,"w":"100","h":100,"l":100000,"k":1})", "none"},
      {R"([1])", "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(plan(c.m), c.want) << c.m;
}

TEST(PdfReplay, EncodedCheck) {
  struct Case {
    const char* m;
    const char* e;
    const char* want;
  };
  const char* gray = R"({"d":1,"w":4401,"h":1000,"l":4401000,"k":1})";
  // The gray metadata plans to 1467x333, and each outcome is a refusal code, a kept encoding with
  // its size, or "dropped" for one that breaks no rule yet is not kept. Sides of 1467.9 and 333.2
  // still match, while 1468 is pdf-scale. An "n" of 0, a fraction or more than 16777216 drops. An
  // encoding given where no plan exists is pdf-encode-attempted.
  const Case cases[] = {
      {gray, R"({"d":[1467,333],"n":5})", "kept 5"},
      {gray, R"({"d":[1467.9,333.2],"n":5})", "kept 5"},
      {gray, R"({"d":[1468,333],"n":5})", "pdf-scale"},
      {gray, R"({"d":[1467,333]})", "pdf-trace"},
      {gray, R"({"d":[1467,333],"n":"5"})", "pdf-trace"},
      {gray, R"({"d":[1467,333],"n":0})", "dropped"},
      {gray, R"({"d":[1467,333],"n":16777216})", "kept 16777216"},
      {gray, R"({"d":[1467,333],"n":16777217})", "dropped"},
      {gray, R"({"d":[1467,333],"n":2.5})", "dropped"},
      {gray, R"({"d":[1467],"n":5})", "pdf-trace"},
      {gray, R"({"d":[1467,"333"],"n":5})", "pdf-trace"},
      {gray, R"({"d":null,"n":5})", "pdf-trace"},
      {gray, R"({"n":5})", "pdf-encode-refused"},
      {gray, R"([])", "pdf-encode-refused"},
      {gray, R"("e")", "pdf-trace"},
      {gray, R"(null)", "pdf-trace"},
      {R"({"d":0,"w":1,"h":1,"l":1})", R"({"d":[1,1],"n":5})", "pdf-encode-attempted"},
      {R"({"d":0,"w":1,"h":1,"l":1})", R"({})", "dropped"},
      {R"({"d":1,"w":1,"h":1,"l":1})", R"({"d":[-0.5,1],"n":5})", "pdf-scale"},
  };
  for (const Case& c : cases) {
    Result<Encoded> r = encoded(J(c.m), J(c.e));
    const std::string got = !r.ok()            ? r.refusal().code()
                            : r.value().kept ? "kept " + std::to_string(r.value().size)
                                             : "dropped";
    EXPECT_EQ(got, c.want) << c.m << " " << c.e;
  }
}

// The expected texts fit joining the String items with spaces, collapsing each whitespace run
// (U+00A0 and U+2028 included) to one space and trimming the ends; the Number and null are left
// out.
TEST(PdfReplay, PageText) {
  EXPECT_EQ(page_text(J(R"(["Step", 1, " one\n"])").as_array()), u"Step one");
  EXPECT_EQ(page_text(J(R"([" ", "\t", null])").as_array()), u"");
  EXPECT_EQ(page_text(J(R"(["a\u00a0\u2028b", "", "c"])").as_array()), u"a b c");
}

TEST(PdfReplay, Traces) {
  // With the one img(1) each trace appends, a page holds 80 images, the count at which the caps
  // are reached.
  std::string eighty;
  for (int i = 0; i < 79; ++i) eighty += img(1) + ",";
  std::string budget;  // six images, 6 bytes short of 96 MiB
  // 5 x 16777216 + 16777210 = 100663290, which is 100663296 (96 MiB) less 6.
  for (int i = 0; i < 5; ++i) budget += img(16777216) + ",";
  budget += img(16777210) + ",";
  struct Case {
    const char* name;
    std::string trace;
    std::string want;
  };
  // Pages with "g" false are passed over even when their "o" would be broken. A shared image gives
  // one element per use, numbered 1 to 3. An "o" that is a String adds nothing on a page before
  // the caps, but is refused on a page after them.
  const Case cases[] = {
      {"texts and an image", pages(R"({"t":["Hello"],"o":[)" + img(9) + R"(]},{"t":null,"o":"no list"},{"t":[" "],"o":[]})"),
       "Hello\n\n[SCREENSHOT 1]\n {1:9}"},
      {"page not got, at the caps too", pages(R"({"g":false},{"g":false,"o":[1]})"), ""},
      {"g other than false counts as got", pages(R"({"g":0,"t":null,"o":[]})"), ""},
      {"shared image on three pages",
       pages(R"({"t":null,"o":[)" + shared("A", false) + R"(]},{"t":null,"o":[)" + shared("A", true) +
             R"(]},{"t":null,"o":[)" + shared("A", true) + "]}"),
       "\n[SCREENSHOT 1]\n\n\n[SCREENSHOT 2]\n\n\n[SCREENSHOT 3]\n {1:7} {2:7} {3:7}"},
      {"unkept encodings count nothing", pages(R"({"t":null,"o":[)" + img(0) + "," + img(16777217) + "]}"), ""},
      {"80th image reaches the caps",
       pages(R"({"t":null,"o":[)" + eighty + img(1) + R"(,{"p":false},{}]},{"t":["later"]})"),
       "skip"},
      {"over the byte budget is skipped, a smaller one still fits",
       pages(R"({"t":null,"o":[)" + budget + img(16777216) + "," + img(6) + "]}"), "skip"},
      // One broken rule each.
      {"no pages", R"({"pages":{}})", "pdf-trace"},
      {"trace not an object", R"([{"pages":[]}])", "pdf-trace"},
      {"page not a record", pages("1"), "pdf-trace"},
      {"text missing", pages(R"({"o":[]})"), "pdf-trace"},
      {"text a string", pages(R"({"t":"x","o":[]})"), "pdf-trace"},
      {"shared without a name", pages(R"({"t":null,"o":[{"p":1}]})"), "pdf-trace"},
      {"operations not read", pages(R"({"t":null})"), "pdf-page-not-read"},
      {"operations a number", pages(R"({"t":null,"o":1})"), "pdf-page-not-read"},
      {"image not read", pages(R"({"t":null,"o":[{"p":"1"}]})"), "pdf-image-not-read"},
      {"image read flag 2", pages(R"({"t":null,"o":[{"p":2}]})"), "pdf-image-not-read"},
      {"read again", pages(R"({"t":null,"o":[)" + shared("A", false) + "," + shared("A", false) + "]}"),
       "pdf-shared-image-read-again"},
      {"cached on first use", pages(R"({"t":null,"o":[)" + shared("A", true) + "]}"), "pdf-image-reused-unread"},
      {"encode refused",
       pages(R"({"t":null,"o":[{"p":1,"x":1,"m":{"d":1,"w":1,"h":1,"l":1},"e":{}}]})"), "pdf-encode-refused"},
      {"encode attempted",
       pages(R"({"t":null,"o":[{"p":1,"x":1,"m":{"d":1,"w":1,"h":1,"l":0},"e":{"d":[1,1],"n":1}}]})"),
       "pdf-encode-attempted"},
      {"scale", pages(R"({"t":null,"o":[{"p":1,"x":1,"m":{"d":1,"w":1,"h":1,"l":1},"e":{"d":[2,1],"n":1}}]})"),
       "pdf-scale"},
      {"page read past the caps", pages(R"({"t":null,"o":[)" + eighty + img(1) + R"(]},{"t":null,"o":"x"})"),
       "pdf-page-read-past-caps"},
      {"image read past the caps", pages(R"({"t":null,"o":[)" + eighty + img(1) + "," + img(1) + "]}"),
       "pdf-image-read-past-caps"},
  };
  // Cases marked "skip" have no single expected string and are checked by the asserts below, which
  // reach them as cases[5] and cases[6]; adding a case before them changes which traces those
  // asserts read.
  for (const Case& c : cases) {
    if (c.want != "skip") {
      EXPECT_EQ(run(c.trace), c.want) << c.name;
    }
  }
  // The caps: 80 images, then the rest of the page and later pages are skipped.
  Result<Pdf> caps = replay(J(cases[5].trace));
  ASSERT_TRUE(caps.ok());
  // skipped 2 counts the {"p":false} and {} records after the 80th image on its page, while the
  // later page's text still becomes the 81st element.
  EXPECT_EQ(caps.value().elements.size(), 81u);  // 80 images and "later"
  EXPECT_EQ(caps.value().skipped, 2);
  EXPECT_EQ(to_utf8(caps.value().elements.back().text), "later");
  // The budget: 96 MiB - 6 kept in six images, 16 MiB more is skipped, 6 bytes still fit and
  // fill the budget, which puts the document at the caps.
  Result<Pdf> fits = replay(J(cases[6].trace));
  ASSERT_TRUE(fits.ok());
  // The 16 MiB image does not fit the 6 bytes left and is skipped. The 6-byte image after it fills
  // the budget exactly and gets ordinal 7 rather than 8, so ordinals count kept images only.
  EXPECT_EQ(fits.value().skipped, 1);
  ASSERT_EQ(fits.value().elements.size(), 7u);
  EXPECT_EQ(fits.value().elements.back().size, 6);
  EXPECT_EQ(fits.value().elements.back().ordinal, 7u);
  // Once the budget is full, one more image of even 1 byte is refused rather than skipped.
  EXPECT_EQ(run(pages(R"({"t":null,"o":[)" + budget + img(6) + "," + img(1) + "]}")),
            "pdf-image-read-past-caps");
}

}  // namespace
}  // namespace morvid::import
