// importCompareAsync(kind, ...): the host's import of a PDF (replayed from the trace of its
// reading) or of a DOCX checked against the engine's.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "compare_exports.hpp"
#include "compare_readers.hpp"
#include "compare_task.hpp"
#include "js_args.hpp"
#include "morvid/rules/codes.hpp"
#include "morvid/rules/compare.hpp"
#include "verdict_result.hpp"

namespace morvid::bridge {

namespace {

// The host never keeps more picture bytes than this; a want beyond it is refused before more of
// it is copied.
constexpr std::size_t kMaxDocxImageBytes = 268435456;

enum Kind { kPdf, kDocx };

// The want's object, which must be an Object that is neither an Array nor a Buffer.
bool want_object(ArgReader& args, napi_value v) {
  if (args.refusal()) return false;
  if (is_plain_object(args.env(), v)) return true;
  args.refuse(Refusal::error(code::bad_args));
  return false;
}

// { text, skipped, images: [[ordinal, size], ...] }, or the host's failure.
PdfWant read_pdf_want(ArgReader& args, napi_value v) {
  if (std::optional<HostFailed> failed = read_host_failed(args, v)) return std::move(*failed);
  PdfImport out;
  if (!want_object(args, v)) return out;
  out.text = read_text(args, read_prop(args, v, "text"));
  out.skipped = read_number(args, read_prop(args, v, "skipped"));
  for_each_element(args, read_prop(args, v, "images"), [&](napi_value item, std::uint32_t) {
    const std::vector<napi_value> pair = read_tuple(args, item, 2);
    if (args.refusal()) return false;
    const double ordinal = read_number(args, pair[0]);
    const double size = read_number(args, pair[1]);
    out.images.emplace_back(ordinal, size);
    return true;
  });
  return out;
}

// { text, skipped, images: [{ index, contentType, bytes }, ...] }, or the host's failure. An
// absent or undefined "contentType" is a picture whose type the host left out.
DocxWant read_docx_want(ArgReader& args, napi_value v) {
  if (std::optional<HostFailed> failed = read_host_failed(args, v)) return std::move(*failed);
  DocxImport out;
  if (!want_object(args, v)) return out;
  out.text = read_text(args, read_prop(args, v, "text"));
  out.skipped = read_number(args, read_prop(args, v, "skipped"));
  std::size_t total = 0;
  for_each_element(args, read_prop(args, v, "images"), [&](napi_value item, std::uint32_t) {
    if (!want_object(args, item)) return false;
    DocxImage image;
    image.index = read_number(args, read_prop(args, item, "index"));
    napi_value type = read_prop(args, item, "contentType");
    if (args.refusal()) return false;
    napi_valuetype t = napi_undefined;
    if (napi_typeof(args.env(), type, &t) == napi_ok && t != napi_undefined) {
      image.content_type = read_text(args, type);
    }
    napi_value bytes = read_prop(args, item, "bytes");
    if (args.refusal()) return false;
    if (const std::optional<std::size_t> length = buffer_length(args.env(), bytes)) {
      if (*length > kMaxDocxImageBytes - total) {
        args.refuse(Refusal::error(code::too_large));
        return false;
      }
      total += *length;
    }
    image.bytes = read_bytes(args, bytes);
    out.images.push_back(std::move(image));
    return !args.refusal();
  });
  return out;
}

Comparison pdf_comparison(ArgReader& args, const Napi::CallbackInfo& info) {
  need_arguments(info, 3);
  Units trace_text = read_text(args, info[1]);
  PdfWant want = read_pdf_want(args, info[2]);
  return [trace_text = std::move(trace_text), want = std::move(want)] {
    return verdict_result(compare_pdf(trace_text, want));
  };
}

Comparison docx_comparison(ArgReader& args, const Napi::CallbackInfo& info) {
  need_arguments(info, 4);
  std::vector<std::uint8_t> document = read_bytes(args, info[1]);
  const bool win32 = read_platform(args, info[2]);
  DocxWant want = read_docx_want(args, info[3]);
  return [document = std::move(document), win32, want = std::move(want)] {
    return verdict_result(compare_docx(document, win32, want));
  };
}

}  // namespace

Napi::Value import_compare_async(const Napi::CallbackInfo& info) {
  ArgReader args(info);
  Comparison compare;
  switch (read_kind(args, {"pdf", "docx"}, "kind must be a string")) {
    case kPdf:
      compare = pdf_comparison(args, info);
      break;
    case kDocx:
      compare = docx_comparison(args, info);
      break;
    default:
      break;  // "bad-args" is recorded; the comparison never runs
  }
  return CompareTask::queue(info.Env(), args, std::move(compare));
}

}  // namespace morvid::bridge
