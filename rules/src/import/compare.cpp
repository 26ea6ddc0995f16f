// The import comparisons: the engine's DOCX extraction and PDF trace replay against the host's
// import results.
#include <algorithm>
#include <vector>

#include "import/caps.hpp"
#include "import/docx.hpp"
#include "import/pdf.hpp"
#include "formats/xml.hpp"
#include "morvid/rules/codes.hpp"
#include "morvid/rules/compare.hpp"
#include "morvid/rules/json.hpp"
#include "package/compare.hpp"

namespace morvid {

namespace {

// The host's code for a document part its own XML parser refused.
constexpr char kHostXmlError[] = "xml-error";

// The engine read the document and the host failed: the host's "xml-error" says it could not
// parse what the engine parsed, which the host counts apart from other one-sided failures.
Verdict host_failed_only(const HostFailed& host) {
  if (equals_ascii(host.code, kHostXmlError)) return Verdict::differ(differ::engine_read_bad_xml);
  return Verdict::differ(differ::js_failed_only);
}

Verdict docx_against(const import::Docx& docx, const std::vector<std::int64_t>& sizes,
                     const DocxImport& host) {
  if (import::enriched_text(docx) != host.text) return Verdict::differ(differ::text);
  if (static_cast<double>(docx.skipped) != host.skipped) return Verdict::differ(differ::skipped);

  std::vector<const import::DocxElem*> images;
  for (const import::DocxElem& e : docx.elements)
    if (e.is_image()) images.push_back(&e);
  if (images.size() != host.images.size()) return Verdict::differ(differ::image_count);
  for (std::size_t i = 0; i < images.size(); ++i) {
    const import::DocxElem& e = *images[i];
    const DocxImage& h = host.images[i];
    if (h.index != static_cast<double>(e.ordinal) ||
        static_cast<std::int64_t>(h.bytes.size()) != sizes.at(i))
      return Verdict::differ(differ::image_index_size);
    if (!h.content_type || *h.content_type != e.media_type)
      return Verdict::differ(differ::image_type);
    const zip::ByteBuffer& media = docx.media.at(e.media);
    if (!std::equal(media.begin(), media.end(), h.bytes.begin(), h.bytes.end()))
      return Verdict::differ(differ::image_bytes);
  }
  return Verdict::agree();
}

Verdict pdf_against(const import::Pdf& pdf, const PdfImport& host) {
  if (import::enriched_text(pdf) != host.text) return Verdict::differ(differ::text);
  if (static_cast<double>(pdf.skipped) != host.skipped) return Verdict::differ(differ::skipped);
  std::size_t k = 0;
  for (const import::PdfElem& e : pdf.elements) {
    if (!e.is_image()) continue;
    if (k >= host.images.size()) return Verdict::differ(differ::images);
    const auto& [index, size] = host.images[k++];
    if (index != static_cast<double>(e.ordinal) || size != static_cast<double>(e.size))
      return Verdict::differ(differ::images);
  }
  if (k != host.images.size()) return Verdict::differ(differ::images);
  return Verdict::agree();
}

Verdict compare_replayed(const JsVal& trace, const PdfWant& want) {
  const HostFailed* host_failed = std::get_if<HostFailed>(&want);
  Result<import::Pdf> pdf = import::replay(trace);
  if (!pdf.ok()) {
    // A broken rule means the host's reader did something the rules do not allow, whatever
    // became of its import afterwards.
    if (pdf.refusal().is_skip()) return Verdict::skip(pdf.refusal().code());
    return Verdict::differ(pdf.refusal().code());
  }
  std::vector<std::int64_t> sizes;
  for (const import::PdfElem& e : pdf.value().elements)
    if (e.is_image()) sizes.push_back(e.size);
  if (import::over_caps(sizes, import::kPdfCaps)) {
    const Refusal over = Refusal::error(code::over_caps);
    return *pkg::match_failure(&over, host_failed);
  }
  if (host_failed) return host_failed_only(*host_failed);
  return pdf_against(pdf.value(), std::get<PdfImport>(want));
}

}  // namespace

Verdict compare_docx(PackageBytes document, bool win32, const DocxWant& want) {
  const HostFailed* host_failed = std::get_if<HostFailed>(&want);
  Result<import::Docx> docx = import::extract_docx(document, win32);
  std::vector<std::int64_t> sizes;
  if (docx.ok()) {
    sizes = import::media_sizes(docx.value());
    if (import::over_caps(sizes, import::kDocxCaps)) docx = Refusal::error(code::over_caps);
  }
  if (!docx.ok()) {
    // The host's own parser reports XML faults its own way; the engine cannot tell whether
    // the two agree, so it declines.
    if (xml::is_syntax_code(docx.refusal().code()))
      return Verdict::skip(docx.refusal().as_skip().code());
    return *pkg::match_failure(&docx.refusal(), host_failed);
  }
  if (host_failed) return host_failed_only(*host_failed);
  return docx_against(docx.value(), sizes, std::get<DocxImport>(want));
}

Verdict compare_pdf(UnitsView trace_text, const PdfWant& want) {
  Result<JsVal> trace = parse_json(trace_text);
  if (!trace.ok()) {
    if (trace.refusal().is_skip()) return Verdict::skip(trace.refusal().code());
    return Verdict::skip(std::string(code::pdf_trace_json.text()));
  }
  return compare_replayed(trace.value(), want);
}

}  // namespace morvid
