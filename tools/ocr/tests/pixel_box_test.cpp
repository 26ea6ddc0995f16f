// Normalised rectangles to pixel boxes, and the exact way back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "morvid/ocr/pixel_box.hpp"

namespace morvid::ocr {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Box, FlipsTheOriginToTheTopLeft) {
  // 0.25 .. 0.75 across, 0.125 .. 0.625 up from the bottom of a 1000 x 800 bitmap.
  EXPECT_EQ(box({0.25, 0.125, 0.5, 0.5}, 1000, 800), (PixelBox{250, 300, 500, 400}));
  EXPECT_EQ(box({0, 0, 1, 1}, 1440, 900), (PixelBox{0, 0, 1440, 900}));
}

TEST(Box, RoundsOriginDownAndSizeUp) {
  // x = 0.1001 * 1000 = 100.1 -> 100; width 0.2001 * 1000 = 200.1 -> 201.
  EXPECT_EQ(box({0.1001, 0.5, 0.2001, 0.25}, 1000, 1000), (PixelBox{100, 250, 201, 250}));
}

TEST(Box, ClampsOnlyTheOrigin) {
  // Reaching past the left and top edges: x and y become 0, the size stays as computed.
  EXPECT_EQ(box({-0.1, 0.5, 0.5, 0.75}, 1000, 1000), (PixelBox{0, 0, 500, 750}));
  EXPECT_EQ(box({0.9, 0, 0.5, 0.5}, 1000, 1000), (PixelBox{900, 500, 500, 500}));
  EXPECT_EQ(box({-1e300, 0, 0.5, 0.5}, 1000, 1000), (PixelBox{0, 500, 500, 500}));
}

TEST(Box, NegativeSizesAreReadFromTheOtherCorner) {
  EXPECT_EQ(box({0.75, 0.625, -0.5, -0.5}, 1000, 800), (PixelBox{250, 300, 500, 400}));
}

TEST(Box, UnconvertibleRectanglesGiveZeros) {
  const PixelBox zero{0, 0, 0, 0};
  EXPECT_EQ(box({kNaN, 0, 1, 1}, 100, 100), zero);
  EXPECT_EQ(box({0, kInf, 1, 1}, 100, 100), zero);
  EXPECT_EQ(box({0, 0, -kInf, 1}, 100, 100), zero);
  EXPECT_EQ(box({0, 0, 1, kNaN}, 100, 100), zero);
  EXPECT_EQ(box({1e300, 0, 1, 1}, 100, 100), zero);      // x beyond 64 bits
  EXPECT_EQ(box({0, 0, 1e17, 1}, 1000, 100), zero);      // width beyond 64 bits
  EXPECT_EQ(box({0, 1e308, 1, 1e308}, 100, 100), zero);  // top edge overflows, height too
}

TEST(Normalise, ComesBackToTheSamePixels) {
  // Plain division is not enough: 1/49 * 49 is just under 1.
  ASSERT_EQ(std::floor((1.0 / 49) * 49), 0.0);
  const std::int64_t sizes[] = {1, 3, 7, 49, 97, 900, 1440, 2879, 32767};
  int checked = 0;
  for (const std::int64_t w : sizes) {
    for (const std::int64_t h : sizes) {
      for (std::int64_t left = 0; left < w; left += 1 + w / 13) {
        for (std::int64_t top = 0; top < h; top += 1 + h / 11) {
          const std::int64_t width = (w - left + 1) / 2;
          const std::int64_t height = h - top;
          const PixelBox back = box(normalise(left, top, width, height, w, h), w, h);
          ASSERT_EQ(back, (PixelBox{left, top, width, height}))
              << left << "," << top << " " << width << "x" << height << " in " << w << "x" << h;
          ++checked;
        }
      }
    }
  }
  EXPECT_GT(checked, 1000);
}

}  // namespace
}  // namespace morvid::ocr
