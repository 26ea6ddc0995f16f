// DOCX extraction: a WordprocessingML document's text lines and pictures, in reading order, by
// the host's import rules, for the import comparison to check the host's own extraction.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/xml.hpp"
#include "morvid/rules/result.hpp"
#include "morvid/rules/val.hpp"
#include "formats/byte_buffer.hpp"
#include "formats/byte_cursor.hpp"

namespace morvid::import {

// Picture limits of one document.
inline constexpr std::int64_t kDocxMaxPictures = 500;
inline constexpr std::int64_t kDocxPictureBytes = 67108864;        // 64 MiB each
inline constexpr std::int64_t kDocxAllPictureBytes = 268435456;    // 256 MiB, once per reference

// One element of the reading order: a text line (a paragraph, or a table row's cells joined
// with " | ") or an accepted picture.
struct DocxElem {
  enum class Kind : std::uint8_t { Text, Image };
  Kind kind = Kind::Text;
  Units text;               // Text
  Units media_type;         // Image: by the extension table ("image/png", ...)
  std::uint32_t ordinal = 0;  // Image: 1 for the first accepted picture
  std::size_t media = 0;      // Image: index into Docx::media

  bool is_image() const noexcept { return kind == Kind::Image; }
};

struct Docx {
  std::vector<DocxElem> elements;
  // One entry per distinct accepted media file; a file referenced twice is held once.
  std::vector<zip::ByteBuffer> media;
  std::int64_t skipped = 0;  // picture references dropped by the limits
};

// Extracts the document's elements. `win32` selects the Windows flavour of the extension rule.
// Refusals (all errors): the ZIP reader's codes "zip-not-zip" .. "zip-compression", "damaged"
// (for "zip-null-entry" and "zip-hang"), "bounds-entries", "bounds-entry", "bounds-total",
// "zip-size-mismatch" (the relationships or document part does not inflate to its declared
// size), the XML reader's codes (either part), "docx-no-document", "docx-no-body",
// "docx-ext-prototype-key". Damaged pictures are left out and over-limit ones counted in
// `skipped`; neither fails the extraction. Nothing is inflated past its declared size, and
// bytes of pictures refused by the limits are not kept.
Result<Docx> extract_docx(zip::Bytes document, bool win32);

// The text form: lines and "[SCREENSHOT n]" markers.
Units enriched_text(const Docx& docx);

// The byte length of each image element's media, in element order.
std::vector<std::int64_t> media_sizes(const Docx& docx);

// UTF-8 bytes (invalid sequences replaced, a byte-order mark kept) read by the XML reader.
Result<xml::Doc> parse_xml(zip::Bytes bytes);

}  // namespace morvid::import
