#include "morvid/ocr/pixel_box.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace morvid::ocr {

namespace {

constexpr double kTwoTo63 = 9223372036854775808.0;

bool fits_int64(double v) {
  return v >= -kTwoTo63 && v < kTwoTo63;
}  // false for NaN

// Moves `v` a step at a time until the monotone `f(v)` gives `target`; `rising` tells whether f
// grows with v. A step is one ulp of the larger of |v| and `scale` (the magnitude at which f's
// input is rounded). Plain division lands within a few steps.
template <class F>
double settle(double v, double target, bool rising, double scale, F f) {
  for (int step = 0; step < 64; ++step) {
    const double got = f(v);
    if (got == target) return v;
    const double magnitude = std::max(std::fabs(v), std::fabs(scale));
    const double ulp =
        std::nextafter(magnitude, std::numeric_limits<double>::infinity()) - magnitude;
    v += (got < target) == rising ? ulp : -ulp;
  }
  return v;
}

}  // namespace

PixelBox box(const NormRect& rect, std::int64_t image_width, std::int64_t image_height) {
  const double min_x = rect.min_x();
  const double min_y = rect.min_y();
  const double width = rect.abs_width();
  const double height = rect.abs_height();
  if (!std::isfinite(min_x) || !std::isfinite(min_y) || !std::isfinite(width) ||
      !std::isfinite(height)) {
    return {0, 0, 0, 0};
  }
  const auto w = static_cast<double>(image_width);
  const auto h = static_cast<double>(image_height);
  double x = std::floor(min_x * w);
  if (x < 0) x = 0;
  double y = std::floor((1 - rect.max_y()) * h);  // lower-left origin to top-left
  if (y < 0) y = 0;
  const double pw = std::ceil(width * w);
  const double ph = std::ceil(height * h);
  if (!fits_int64(x) || !fits_int64(y) || !fits_int64(pw) || !fits_int64(ph)) return {0, 0, 0, 0};
  return {static_cast<std::int64_t>(x), static_cast<std::int64_t>(y), static_cast<std::int64_t>(pw),
          static_cast<std::int64_t>(ph)};
}

NormRect normalise(std::int64_t left, std::int64_t top, std::int64_t width, std::int64_t height,
                   std::int64_t image_width, std::int64_t image_height) {
  const auto w = static_cast<double>(image_width);
  const auto h = static_cast<double>(image_height);
  NormRect r;
  r.width = settle(static_cast<double>(width) / w, static_cast<double>(width), true, 0,
                   [w](double v) { return std::ceil(v * w); });
  r.height = settle(static_cast<double>(height) / h, static_cast<double>(height), true, 0,
                    [h](double v) { return std::ceil(v * h); });
  r.x = settle(static_cast<double>(left) / w, static_cast<double>(left), true, 0,
               [w](double v) { return std::floor(v * w); });
  // The top edge is y + height, so y moves in steps of that sum's precision.
  const double rh = r.height;
  const double max_y = static_cast<double>(image_height - top) / h;
  r.y = settle(max_y - rh, static_cast<double>(top), false, max_y,
               [h, rh](double v) { return std::floor((1 - (v + rh)) * h); });
  return r;
}

}  // namespace morvid::ocr
