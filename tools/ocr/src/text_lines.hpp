// Finding the lines of text in an ink map, and cutting each out as the recogniser reads best:
// dark on white, at full contrast, scaled up to the size of print.
//
// Pieces of ink are the connected pixels that stand out from their ground; panels' frames,
// rules and pictures are left out by their shape; letter-high pieces side by side at word
// distance make a line, and dots, commas and dashes join the line they sit in. Each line is
// normalised on its own, so that grey text on grey, white text on a saturated button and light
// text on a dark panel all reach the recogniser as black on white.
#pragma once

#include <cstdint>
#include <vector>

#include "ink_map.hpp"
#include "screen_image.hpp"

namespace morvid::ocr {

struct TextLine {
  int left = 0, top = 0, right = 0, bottom = 0;  // in the map's pixels, right and bottom exclusive
  int letter_height = 0;  // the height below which three quarters of its letters lie
  int full_ink = 255;     // its strongest ink (its text's own colour), which is drawn black
};

struct TextLayout {
  std::vector<TextLine> lines;  // top to bottom, then left to right
  // Per pixel of the map: the index of the line whose piece of ink it is, or -1.
  std::vector<std::int32_t> owner;
};

// The lines of text in `map`, in reading order. May throw std::bad_alloc.
TextLayout find_text_lines(const InkMap& map);

// Line `index` of `layout` as the recogniser should see it: 8-bit grey, its own ink black on
// white and everything else white, scaled by `scale` (at least 1) and framed by `border` white
// pixels. The image's top-left pixel is the line's (left, top) corner less the border. Nothing
// when a step fails.
PixPtr line_image(const InkMap& map, const TextLayout& layout, std::size_t index, double scale,
                  int border);

}  // namespace morvid::ocr
