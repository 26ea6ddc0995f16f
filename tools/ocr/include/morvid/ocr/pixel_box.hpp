// Pixel rectangles: normalised rectangles turned into [x, y, width, height] with the origin at
// the top-left corner of a W x H bitmap, and back.
#pragma once

#include <array>
#include <cstdint>

#include "morvid/ocr/recognition.hpp"

namespace morvid::ocr {

using PixelBox = std::array<std::int64_t, 4>;  // x, y, width, height

// x = floor(minX * W) and y = floor((1 - maxY) * H), each raised to 0 when negative; width =
// ceil(width * W) and height = ceil(height * H), not clamped. [0, 0, 0, 0] when a coordinate of
// the rectangle is not finite or a result does not fit in 64 bits.
PixelBox box(const NormRect& rect, std::int64_t image_width, std::int64_t image_height);

// A normalised rectangle for the pixel rectangle with top-left corner (left, top) and the given
// size, chosen so that box() gives back exactly that rectangle (plain division can be one ulp
// off and then lands a pixel away). Needs positive image sizes.
NormRect normalise(std::int64_t left, std::int64_t top, std::int64_t width, std::int64_t height,
                   std::int64_t image_width, std::int64_t image_height);

}  // namespace morvid::ocr
