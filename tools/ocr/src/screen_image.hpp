// Preparing a screenshot for the recogniser: interface text is small, often light on dark or
// white on colour, while the engine reads best dark text on a light ground at the size of
// print. The prepared image is grey, dark text on light, and scaled up so that its letters
// reach that size; the scale is kept so that positions can be brought back.
#pragma once

#include <leptonica/allheaders.h>

#include <memory>

namespace morvid::ocr {

struct PixCloser {
  void operator()(PIX* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<PIX, PixCloser>;

// The scale is never above this: beyond it the engine gains nothing and the time grows with
// the square of the scale.
inline constexpr double kMaxUpscale = 2.0;
// Scaling stops here: a screenshot of a large display scaled by kMaxUpscale stays below it,
// and the engine's working copies of bigger images would hold too much memory.
inline constexpr double kMaxPreparedPixels = 64.0 * 1000 * 1000;
// The height, in pixels, that the taller quarter of the letters should reach after scaling.
inline constexpr double kTargetInkHeight = 17.0;

struct PreparedImage {
  PixPtr pix;          // 8-bit grey
  double scale = 1.0;  // prepared pixels per original pixel, 1 to kMaxUpscale
};

// 8-bit grey by luminance, which keeps the contrast of white on coloured buttons and of
// coloured text on white. Nothing when `pix` is not a depth Leptonica converts.
PixPtr to_grey(PIX* pix);

// True when the ground of the grey image is darker than its ink: where the grey histogram
// divides best, the darker side covers more of the image (dark mode, white on a coloured
// button).
bool light_on_dark(PIX* grey);

// The height below which three quarters of the letter-like pieces of ink in `grey` (dark on
// light) lie, or 0 when there are too few to tell.
int ink_height(PIX* grey);

// The upscale for letters whose taller quarter is `height` pixels high; the largest scale when
// the height is unknown (0), since such images hold little text and are cheap to read.
double scale_for_ink_height(int height);

// The image as the recogniser should see it, no side longer than `max_side` unless the original
// is, and never scaled down; nothing when a step fails (out of memory).
PreparedImage prepare_screen_image(PIX* pix, int max_side);

}  // namespace morvid::ocr
