// The caps the import comparison checks on the engine's own result, beyond the readers' limits:
// a result past them is the engine's failure "over-caps".
#pragma once

#include <cstdint>
#include <span>

#include "import/docx.hpp"
#include "import/pdf.hpp"

namespace morvid::import {

struct ImportCaps {
  std::int64_t count;  // images
  std::int64_t one;    // bytes of one image
  std::int64_t all;    // bytes of all images together
};

inline constexpr ImportCaps kDocxCaps{kDocxMaxPictures, kDocxPictureBytes, kDocxAllPictureBytes};
inline constexpr ImportCaps kPdfCaps{kPdfMaxImages, kPdfImageBytes, kPdfAllImageBytes};

// Whether image sizes `sizes` (in element order) are past `caps`: more images than the count,
// one over its limit, or the running total over the limit for all. Cannot overflow: each size
// is checked against `one` before it is added.
inline bool over_caps(std::span<const std::int64_t> sizes, const ImportCaps& caps) noexcept {
  if (static_cast<std::int64_t>(sizes.size()) > caps.count) return true;
  std::int64_t total = 0;
  for (std::int64_t s : sizes) {
    if (s < 0 || s > caps.one) return true;
    total += s;
    if (total > caps.all) return true;
  }
  return false;
}

}  // namespace morvid::import
