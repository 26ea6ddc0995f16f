// How strongly each pixel of a screenshot stands out from the ground right around it.
//
// Interface text sits on many grounds at once: white panels, grey bars, saturated buttons,
// gradients, dark themes. The ground of a pixel is the colour of the nearest place where the
// image is flat (a small square all of one colour, give or take a gradient's steps); its ink is
// how far its colour is from that ground. Text comes out as ink whatever its colours and
// polarity, while panels, buttons and bars, being flat, come out as no ink at all.
#pragma once

#include <leptonica/allheaders.h>

#include <cstdint>
#include <vector>

namespace morvid::ocr {

// Images with more pixels than this are not mapped (making the map takes about fifteen bytes a
// pixel); a screenshot of an 8K display stays below it.
inline constexpr std::int64_t kMaxInkMapPixels = std::int64_t{36} * 1000 * 1000;

struct InkMap {
  int width = 0;
  int height = 0;
  // Per pixel, row by row: 0 (the ground itself) to 255 (as far from the ground as colours go).
  std::vector<std::uint8_t> ink;

  std::uint8_t at(int x, int y) const {
    return ink[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
               static_cast<std::size_t>(x)];
  }
};

// The ink map of a bitmap of depth 1, 8 or 32 without a colour map; an empty map (width 0) when
// the image is beyond kMaxInkMapPixels, has no flat place at all (a photograph, say), or a step
// fails. May throw std::bad_alloc.
InkMap ink_map(PIX* pix);

}  // namespace morvid::ocr
