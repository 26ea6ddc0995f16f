// PDF trace replay. Input: the trace as JSON text, read by the engine's own reader.
//
// Broken promises: a refusal that is not one of the replay's codes; picture ordinals that do
// not count from 1; a result past the import caps (pictures past them are skipped, never kept).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.hpp"
#include "import/caps.hpp"
#include "import/pdf.hpp"
#include "morvid/rules/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvid;
  Result<JsVal> trace = parse_json(from_utf8(fuzz::as_text(fuzz::Bytes(data, size))));
  if (!trace.ok()) return 0;
  Result<import::Pdf> r = import::replay(trace.value());
  if (!r.ok()) {
    const std::string& c = r.refusal().code();
    fuzz::expect(r.refusal().is_error() && c.starts_with("pdf-"), "replay refuses with its codes");
    return 0;
  }
  const import::Pdf& pdf = r.value();
  fuzz::expect(pdf.skipped >= 0, "a count of skipped pictures");
  std::vector<std::int64_t> sizes;
  std::uint32_t ordinal = 0;
  for (const import::PdfElem& e : pdf.elements) {
    if (!e.is_image()) continue;
    fuzz::expect(e.ordinal == ++ordinal, "picture ordinals count from 1");
    sizes.push_back(e.size);
  }
  fuzz::expect(!import::over_caps(sizes, import::kPdfCaps), "replay stays within the import caps");
  (void)import::enriched_text(pdf);
  return 0;
}
