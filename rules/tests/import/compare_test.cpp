// The import comparisons: a small DOCX and a small PDF trace agreeing with the host's results,
// then one change at a time reaching every difference in its order, the declines, failure
// matching, and the caps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/caps.hpp"
#include "morvid/rules/compare.hpp"
#include "formats/zip_builder.hpp"
#include "test_util.hpp"

namespace morvid {
namespace {

using testing::U;
using ziptest::Buf;
using ziptest::build_zip;
using ziptest::ZEntry;

// A kind outside the three falls through to "?".
std::string shown(const Verdict& v) {
  switch (v.kind) {
    case Verdict::Kind::Agree: return "agree";
    case Verdict::Kind::Differ: return "differ:" + v.code;
    case Verdict::Kind::Skip: return "skip:" + v.code;
  }
  return "?";
}

HostFailed failed(std::string_view code) {
  return HostFailed{U(code)};
}

std::vector<std::uint8_t> bytes_of(std::string_view s) {
  return std::vector<std::uint8_t>(s.begin(), s.end());
}

// ---- DOCX -----------------------------------------------------------------------------------

constexpr const char* kNs =
    " xmlns:w='http://schemas.openxmlformats.org/wordprocessingml/2006/main'"
    " xmlns:a='http://schemas.openxmlformats.org/drawingml/2006/main'"
    " xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships'";

std::string document(const std::string& body) {
  return std::string("<?xml version='1.0' encoding='UTF-8'?><w:document") + kNs + "><w:body>" +
         body + "</w:body></w:document>";
}

// The picture refers to a relationship ID, which kRels maps to a media part.
std::string picture(const std::string& id) {
  return "<w:p><w:r><w:drawing><a:graphic><a:blip r:embed='" + id +
         "'/></a:graphic></w:drawing></w:r></w:p>";
}

// r1 points to media/a.png and r2 to media/b.jpg, both relative to the word/ folder.
const std::string kRels =
    "<?xml version='1.0'?><Relationships "
    "xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
    "<Relationship Id='r1' Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/image' Target='media/a.png'/>"
    "<Relationship Id='r2' Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/image' Target='media/b.jpg'/>"
    "</Relationships>";

// A line, a PNG picture of three bytes and a JPEG picture of four.
const std::string kBody = "<w:p><w:r><w:t>Hello</w:t></w:r></w:p>" + picture("r1") + picture("r2");

// The media parts hold "png" (3 bytes) and "jpeg" (4 bytes), matching the bytes in docx_host.
Buf docx_with(const std::string& document_part) {
  return build_zip({ZEntry("word/document.xml", document_part),
                    ZEntry("word/_rels/document.xml.rels", kRels),
                    ZEntry("word/media/a.png", "png"), ZEntry("word/media/b.jpg", "jpeg")});
}

// The text puts "[SCREENSHOT n]" where each picture stands, and images are numbered from 1 in
// document order.
DocxImport docx_host() {
  DocxImport host;
  host.text = U("Hello\n\n[SCREENSHOT 1]\n\n\n[SCREENSHOT 2]\n");
  host.images.push_back({1, U("image/png"), bytes_of("png")});
  host.images.push_back({2, U("image/jpeg"), bytes_of("jpeg")});
  return host;
}

// Each row starts from the agreeing host result and changes only what its lambda does.
template <class Change>
DocxImport changed(Change change) {
  DocxImport host = docx_host();
  change(host);
  return host;
}

// The rows show the order of checks: text, skipped, image count, ordinal and size, type, bytes.
// For example, "text before the rest" changes text, skipped and images, yet reports only text.
TEST(CompareDocx, Verdicts) {
  const Buf good = docx_with(document(kBody));
  const Buf bad_xml = docx_with(document(kBody + "<w:p>"));
  // A byte-order mark before the XML declaration declines with xml-root.
  const Buf bom = docx_with("\xEF\xBB\xBF" + document(kBody));
  const Buf not_zip = {1, 2, 3, 4};
  ZEntry dir_mode("word/document.xml", document(kBody));  // a file made a directory by its mode
  dir_mode.external = 040755u << 16;
  const Buf damaged = build_zip({dir_mode});
  const Buf no_document = build_zip({ZEntry("word/other.xml", "x")});
  // The PNG used twice is held once; each use is compared against its own media.
  const Buf twice = docx_with(document(kBody + picture("r1")));
  DocxImport twice_host = docx_host();
  twice_host.text += u"\n\n[SCREENSHOT 3]\n";
  twice_host.images.push_back({3, U("image/png"), bytes_of("png")});

  const struct {
    const char* name;
    const Buf* docx;
    DocxWant want;
    const char* out;
  } cases[] = {
      {"same import", &good, docx_host(), "agree"},
      {"a picture used twice", &twice, twice_host, "agree"},
      {"the second use of a picture", &twice,
       [&] { DocxImport h = twice_host; h.images[2].bytes = bytes_of("pnG"); return h; }(),
       "differ:image-bytes"},
      {"a changed line", &good, changed([](DocxImport& h) { h.text[0] = u'J'; }), "differ:text"},
      {"text before the rest", &good,
       changed([](DocxImport& h) { h.text += u"x"; h.skipped = 1; h.images.clear(); }), "differ:text"},
      {"one more left out", &good, changed([](DocxImport& h) { h.skipped = 1; }), "differ:skipped"},
      {"skipped not whole", &good, changed([](DocxImport& h) { h.skipped = 0.5; }), "differ:skipped"},
      {"skipped before pictures", &good,
       changed([](DocxImport& h) { h.skipped = 2; h.images.pop_back(); }), "differ:skipped"},
      {"a picture lost", &good, changed([](DocxImport& h) { h.images.pop_back(); }),
       "differ:image-count"},
      {"another ordinal", &good, changed([](DocxImport& h) { h.images[1].index = 3; }),
       "differ:image-index-size"},
      {"another length", &good, changed([](DocxImport& h) { h.images[0].bytes = bytes_of("pn"); }),
       "differ:image-index-size"},
      {"ordinal before type", &good,
       changed([](DocxImport& h) { h.images[0].index = 2; h.images[0].content_type.reset(); }),
       "differ:image-index-size"},
      {"another type", &good,
       changed([](DocxImport& h) { h.images[0].content_type = U("image/jpeg"); }), "differ:image-type"},
      {"type left out", &good, changed([](DocxImport& h) { h.images[1].content_type.reset(); }),
       "differ:image-type"},
      {"type before bytes", &good,
       changed([](DocxImport& h) { h.images[0].content_type = U(""); h.images[0].bytes = bytes_of("PNG"); }),
       "differ:image-type"},
      {"other bytes of one length", &good,
       changed([](DocxImport& h) { h.images[1].bytes = bytes_of("jpeg"); h.images[0].bytes = bytes_of("pnG"); }),
       "differ:image-bytes"},
      // Only the engine read it.
      {"host could not parse", &good, failed("xml-error"), "differ:engine-read-bad-xml"},
      {"host failed otherwise", &good, failed("zip-not-zip"), "differ:js-failed-only"},
      // XML faults decline, whatever the host reported.
      {"unclosed element", &bad_xml, docx_host(), "skip:xml-syntax"},
      {"unclosed element, host failed", &bad_xml, failed("xml-error"), "skip:xml-syntax"},
      {"byte-order mark", &bom, docx_host(), "skip:xml-root"},
      // Failure matching.
      {"only the engine failed", &not_zip, docx_host(), "differ:engine-failed-only"},
      {"both not a ZIP", &not_zip, failed("zip-not-zip"), "agree"},
      {"both damaged", &damaged, failed("damaged"), "agree"},
      {"damaged against not a ZIP", &damaged, failed("zip-not-zip"), "differ:error-category"},
      {"no document part", &no_document, failed("docx-no-document"), "agree"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(compare_docx(PackageBytes(c.docx->data(), c.docx->size()), false, c.want)), c.out)
        << c.name;
  }
}

// ---- PDF ------------------------------------------------------------------------------------

// An inline image of 10 x 10 RGBA pixels encoded to `n` bytes.
std::string img(long long n) {
  return R"({"p":true,"x":true,"m":{"d":true,"w":10,"h":10,"l":400,"k":3},"e":{"d":[10,10],"n":)" +
         std::to_string(n) + "}}";
}

// A page with a line and two images, a page without operations listed, a page of text.
const std::string kTrace = R"({"pages":[{"t":["Hello"],"o":[)" + img(9) + "," + img(5) +
                           R"(]},{"t":null,"o":"no list"},{"t":["bye"],"o":[]}]})";

// Each image is a pair of ordinal and encoded size.
PdfImport pdf_host() {
  PdfImport host;
  host.text = U("Hello\n\n[SCREENSHOT 1]\n\n\n[SCREENSHOT 2]\n\nbye");
  host.images = {{1, 9}, {2, 5}};
  return host;
}

template <class Change>
PdfImport pdf_changed(Change change) {
  PdfImport host = pdf_host();
  change(host);
  return host;
}

TEST(ComparePdf, Verdicts) {
  // The trace holds an image whose figures break a rule the comparison checks. It is reported as
  // pdf-scale even though the host failed.
  const std::string scale =
      R"({"pages":[{"t":null,"o":[{"p":1,"x":1,"m":{"d":1,"w":1,"h":1,"l":1},"e":{"d":[2,1],"n":1}}]}]})";
  const struct {
    const char* name;
    std::string trace;
    PdfWant want;
    const char* out;
  } cases[] = {
      {"same import", kTrace, pdf_host(), "agree"},
      {"white space after the trace", kTrace + " \n\t", pdf_host(), "agree"},
      {"a changed line", kTrace, pdf_changed([](PdfImport& h) { h.text.pop_back(); }), "differ:text"},
      {"text before the rest", kTrace,
       pdf_changed([](PdfImport& h) { h.text += u" "; h.skipped = 3; h.images.clear(); }), "differ:text"},
      {"one more left out", kTrace, pdf_changed([](PdfImport& h) { h.skipped = 1; }), "differ:skipped"},
      {"skipped before images", kTrace,
       pdf_changed([](PdfImport& h) { h.skipped = 1; h.images.clear(); }), "differ:skipped"},
      {"another size", kTrace, pdf_changed([](PdfImport& h) { h.images[1].second = 6; }), "differ:images"},
      {"another ordinal", kTrace, pdf_changed([](PdfImport& h) { h.images[0].first = 0; }), "differ:images"},
      {"an image lost", kTrace, pdf_changed([](PdfImport& h) { h.images.pop_back(); }), "differ:images"},
      {"an image more", kTrace, pdf_changed([](PdfImport& h) { h.images.push_back({3, 1}); }),
       "differ:images"},
      // Only the engine read it.
      {"host could not parse", kTrace, failed("xml-error"), "differ:engine-read-bad-xml"},
      {"host failed otherwise", kTrace, failed("pdf-invalid"), "differ:js-failed-only"},
      // A broken rule of the trace is a difference, also when the host failed.
      {"trace of the wrong shape", R"({"pages":{}})", pdf_host(), "differ:pdf-trace"},
      {"wrong scale, host failed", scale, failed("xml-error"), "differ:pdf-scale"},
      {"operations not listed", R"({"pages":[{"t":null}]})", failed("x"), "differ:pdf-page-not-read"},
      // Traces that are not one JSON value decline.
      {"unclosed", "[", pdf_host(), "skip:pdf-trace-json"},
      {"trailing comma", kTrace + ",", pdf_host(), "skip:pdf-trace-json"},
      {"two values", kTrace + " {}", failed("xml-error"), "skip:pdf-trace-json"},
      {"empty", "", pdf_host(), "skip:pdf-trace-json"},
      {"too deep", std::string(66, '[') + std::string(66, ']'), pdf_host(), "skip:json-too-deep"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(compare_pdf(U(c.trace), c.want)), c.out) << c.name;
}

TEST(ComparePdf, LoneSurrogateInPageText) {
  // The trace escapes it, the host's text holds it as it is: the two agree unit for unit, and a
  // replacement character in its place is a different text.
  const Units trace = U(R"({"pages":[{"t":["a\ud800", "b"],"o":[]}]})");
  PdfImport host;
  host.text = Units(u"a\xD800 b");
  EXPECT_EQ(shown(compare_pdf(trace, host)), "agree");
  host.text = Units(u"a\xFFFD b");
  EXPECT_EQ(shown(compare_pdf(trace, host)), "differ:text");
}

// ---- Caps -----------------------------------------------------------------------------------

TEST(ImportCaps, Limits) {
  using import::ImportCaps;
  using import::over_caps;
  // The rows show the limits: at most three sizes, each at most 10, and a sum of at most 25. A
  // negative size is over, and so is a fourth size even when it is zero.
  const ImportCaps small{3, 10, 25};
  const struct {
    std::vector<std::int64_t> sizes;
    bool over;
  } cases[] = {
      {{}, false},
      {{10, 10, 5}, false},
      {{10, 10, 5, 0}, true},  // one image too many, even an empty one
      {{11}, true},
      {{10, 10, 6}, true},
      {{-1}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(over_caps(c.sizes, small), c.over) << c.sizes.size();
  // The comparison's own figures.
  const std::vector<std::int64_t> pdf_max(80, 16777216);
  // For the PDF caps, 6 x 16 MiB fits and 81 sizes of one byte do not.
  EXPECT_TRUE(over_caps(pdf_max, import::kPdfCaps));  // 80 x 16 MiB is over 96 MiB in all
  EXPECT_FALSE(over_caps(std::vector<std::int64_t>(6, 16777216), import::kPdfCaps));
  EXPECT_TRUE(over_caps(std::vector<std::int64_t>(81, 1), import::kPdfCaps));
  // For the DOCX caps, at most 500 images, each at most 64 MiB, and at most 256 MiB in all. Four
  // images of 64 MiB fit, and one more byte in a fifth image goes over.
  EXPECT_FALSE(over_caps(std::vector<std::int64_t>(500, 1), import::kDocxCaps));
  EXPECT_TRUE(over_caps(std::vector<std::int64_t>(501, 1), import::kDocxCaps));
  EXPECT_TRUE(over_caps(std::vector<std::int64_t>{67108865}, import::kDocxCaps));
  EXPECT_FALSE(over_caps(std::vector<std::int64_t>(4, 67108864), import::kDocxCaps));
  EXPECT_TRUE(over_caps(std::vector<std::int64_t>{67108864, 67108864, 67108864, 67108864, 1},
                        import::kDocxCaps));
}

}  // namespace
}  // namespace morvid
