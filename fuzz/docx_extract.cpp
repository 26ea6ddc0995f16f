// DOCX extraction over ZIP bytes. Input: a mode byte (bit 0: the Windows flavour of the
// extension rule), then the document's bytes.
//
// Broken promises: a refusal that is not one of extraction's codes; a picture element whose
// media is not held or whose ordinal does not count from 1; a result past the import caps
// (over-limit pictures are skipped, never kept).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_input.hpp"
#include "import/caps.hpp"
#include "import/docx.hpp"
#include "formats/xml.hpp"

namespace {

using namespace morvid;

bool extraction_code(std::string_view c) {
  return c.starts_with("zip-") || c.starts_with("bounds-") || c.starts_with("docx-") ||
         c == "damaged" || xml::is_syntax_code(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Result<import::Docx> r = import::extract_docx(fuzz::Bytes(data + 1, size - 1), (data[0] & 1) != 0);
  if (!r.ok()) {
    fuzz::expect(r.refusal().is_error() && extraction_code(r.refusal().code()),
                 "extraction refuses with its own codes");
    return 0;
  }
  const import::Docx& docx = r.value();
  fuzz::expect(docx.skipped >= 0, "a count of skipped pictures");
  std::uint32_t ordinal = 0;
  for (const import::DocxElem& e : docx.elements) {
    if (!e.is_image()) continue;
    fuzz::expect(e.ordinal == ++ordinal, "picture ordinals count from 1");
    fuzz::expect(e.media < docx.media.size(), "a picture's media is held");
    fuzz::expect(!e.media_type.empty(), "a picture has a media type");
  }
  fuzz::expect(!import::over_caps(import::media_sizes(docx), import::kDocxCaps),
               "extraction stays within the import caps");
  (void)import::enriched_text(docx);
  return 0;
}
