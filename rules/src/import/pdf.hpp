// PDF import replay: the host reads PDFs with its own reader and records a trace of what it saw
// and did (page texts, image operations, how it encoded each image). The replay checks every
// decision of the trace against the import rules and rebuilds the element list from it.
//
// Trace: { "pages": [ page... ] }; page: { "g": false when not got, "t": text items or null,
// "o": image operations (Array), a String when they could not be listed, absent when not read };
// operation: { "p": read, "x": inline, "n": shared image name, "c": from the cache,
// "m": { "d", "w", "h", "l", "k" } image metadata, "e": { "d": [width, height], "n": bytes } }.
// A flag is set when it is true or the Number 1.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "morvid/rules/result.hpp"
#include "morvid/rules/val.hpp"

namespace morvid::import {

inline constexpr std::int64_t kPdfMaxImages = 80;
inline constexpr std::int64_t kPdfAllImageBytes = 100663296;  // 96 MiB
inline constexpr std::int64_t kPdfImageBytes = 16777216;      // 16 MiB, one encoded image
inline constexpr double kPdfLongestSide = 2200;
inline constexpr double kPdfMaxSide = 20000;
inline constexpr double kPdfMaxPixels = 40000000;

struct PdfElem {
  enum class Kind : std::uint8_t { Text, Image };
  Kind kind = Kind::Text;
  Units text;                 // Text: a page's text
  std::uint32_t ordinal = 0;  // Image: counted from 1 over the document
  std::int64_t size = 0;      // Image: encoded bytes

  bool is_image() const noexcept { return kind == Kind::Image; }
};

struct Pdf {
  std::vector<PdfElem> elements;
  std::int64_t skipped = 0;  // images left out at the caps or over the byte budget
};

// Target size of an image's encoding.
struct Plan {
  double width = 0;
  double height = 0;
};

// Whether an image is kept after encoding, and its encoded size.
struct Encoded {
  bool kept = false;
  std::int64_t size = 0;
};

// The replayed result, or the first broken rule as a Refusal::error: "pdf-trace",
// "pdf-page-not-read", "pdf-page-read-past-caps", "pdf-image-not-read",
// "pdf-image-read-past-caps", "pdf-shared-image-read-again", "pdf-image-reused-unread",
// "pdf-encode-refused", "pdf-encode-attempted", "pdf-scale". Work is linear in the trace; a
// shared image's outcome is computed once and looked up by name afterwards.
Result<Pdf> replay(const JsVal& trace);

// The encoding plan of an image's metadata `m`, or none when it is not to be encoded
// (missing pixel data, sizes not whole and positive, over 20000 per side or 40,000,000
// pixels, too little data for its pixel kind). The longer side is scaled to at most 2200.
std::optional<Plan> encode_plan(const JsVal& m);

// The encoding check of metadata `m` and encoding record `e`; errors "pdf-trace",
// "pdf-encode-attempted", "pdf-scale", "pdf-encode-refused".
Result<Encoded> encoded(const JsVal& m, const JsVal& e);

// A page's text: String items joined with single spaces (other items count as empty), runs of
// white space collapsed to one space, trimmed.
Units page_text(const Array& items);

// The text form: page texts and "[SCREENSHOT n]" markers.
Units enriched_text(const Pdf& pdf);

}  // namespace morvid::import
