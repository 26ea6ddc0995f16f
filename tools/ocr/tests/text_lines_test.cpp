// Finding text on its own ground: the ink map of drawn screens, the lines found in it and the
// line images handed to the engine. Letters are drawn as small blocks, which is all the line
// finder looks at.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ink_map.hpp"
#include "text_lines.hpp"

namespace morvid::ocr {
namespace {

// A colour bitmap to draw blocks on.
class Screen {
 public:
  Screen(int w, int h, std::uint32_t rgb) : pix_(pixCreate(w, h, 32)) { fill(0, 0, w, h, rgb); }

  void fill(int x, int y, int w, int h, std::uint32_t rgb) {
    for (int j = y; j < y + h; ++j) {
      for (int i = x; i < x + w; ++i) {
        pixSetRGBPixel(pix_.get(), i, j, static_cast<l_int32>(rgb >> 16),
                       static_cast<l_int32>((rgb >> 8) & 0xFF), static_cast<l_int32>(rgb & 0xFF));
      }
    }
  }

  // A vertical gradient from `top` to `bottom` grey.
  void shade(int x, int y, int w, int h, int top, int bottom) {
    for (int j = 0; j < h; ++j) {
      const int g = top + (bottom - top) * j / (h - 1);
      fill(x, y + j, w, 1, static_cast<std::uint32_t>(g * 0x010101));
    }
  }

  void frame(int x, int y, int w, int h, std::uint32_t rgb) {
    fill(x, y, w, 1, rgb), fill(x, y + h - 1, w, 1, rgb);
    fill(x, y, 1, h, rgb), fill(x + w - 1, y, 1, h, rgb);
  }

  // `letters` blocks of 4 x 9 pixels, 2 apart, from (x, y); answers the right end.
  int word(int x, int y, int letters, std::uint32_t rgb) {
    for (int k = 0; k < letters; ++k) fill(x + 6 * k, y, 4, 9, rgb);
    return x + 6 * letters - 2;
  }

  PIX* get() { return pix_.get(); }

 private:
  PixPtr pix_;
};

struct Box {
  int left, top, right, bottom;
  bool operator==(const Box&) const = default;
};

std::vector<Box> boxes(const TextLayout& layout) {
  std::vector<Box> out;
  for (const TextLine& l : layout.lines) out.push_back({l.left, l.top, l.right, l.bottom});
  return out;
}

TEST(InkMap, FlatAreasOfAnyColourAreGroundAndLettersStandOut) {
  Screen s(120, 60, 0xFFFFFF);
  s.fill(10, 10, 60, 30, 0x2F6FEB);  // a button
  s.fill(20, 20, 4, 9, 0xFFFFFF);    // a white letter on it
  s.fill(90, 20, 4, 9, 0x777777);    // a grey letter on the window
  s.shade(0, 45, 120, 15, 230, 200);  // a gradient bar
  const InkMap map = ink_map(s.get());
  ASSERT_EQ(map.width, 120);
  ASSERT_EQ(map.height, 60);
  EXPECT_EQ(map.at(5, 5), 0);    // window
  EXPECT_EQ(map.at(40, 35), 0);  // button
  EXPECT_EQ(map.at(10, 25), 0);  // the button's edge is ground on both sides
  EXPECT_EQ(map.at(9, 25), 0);
  EXPECT_LE(map.at(60, 52), 10);  // gradient
  EXPECT_GE(map.at(21, 24), 200);  // white on blue, polarity aside
  EXPECT_EQ(map.at(91, 24), 0xFF - 0x77);
}

TEST(InkMap, ImagesWithoutFlatGroundHaveNoMap) {
  Screen s(40, 40, 0);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) s.fill(x, y, 1, 1, ((x + y) % 2) ? 0xFFFFFF : 0);
  }
  EXPECT_EQ(ink_map(s.get()).width, 0);
}

TEST(TextLines, WordsAtWordDistanceMakeOneLineAndWiderGapsSplitIt) {
  Screen s(300, 60, 0xFFFFFF);
  int right = s.word(10, 10, 4, 0);
  right = s.word(right + 5, 10, 3, 0);       // a word gap: the same line
  const int far = s.word(right + 30, 10, 2, 0);  // a gap of three line heights: a new line
  s.word(10, 40, 3, 0);                      // the next row
  const TextLayout layout = find_text_lines(ink_map(s.get()));
  // Reading order; each box one pixel wider all round for the strokes' faint edges.
  EXPECT_EQ(boxes(layout), (std::vector<Box>{{9, 9, right + 1, 20},
                                             {right + 29, 9, far + 1, 20},
                                             {9, 39, 27, 50}}));
  EXPECT_EQ(layout.lines[0].letter_height, 9);
}

TEST(TextLines, FramesRulesAndPicturesAreNotText) {
  Screen s(400, 140, 0xFFFFFF);
  s.frame(5, 5, 200, 30, 0x999999);   // a field around a word
  const int right = s.word(12, 15, 3, 0);
  s.fill(5, 50, 300, 1, 0xDDDDDD);    // a rule
  s.fill(250, 60, 80, 70, 0x3366AA);  // a picture: busy inside, so not ground
  for (int y = 60; y < 130; y += 2) s.fill(250, y, 80, 1, 0xAA6633);
  const TextLayout layout = find_text_lines(ink_map(s.get()));
  EXPECT_EQ(boxes(layout), (std::vector<Box>{{11, 14, right + 1, 25}}));
}

TEST(TextLines, DashesAndDotsJoinTheirLine) {
  Screen s(200, 40, 0xFFFFFF);
  s.fill(8, 10, 2, 2, 0);              // an opening quote before the first letter
  int right = s.word(12, 10, 3, 0);
  s.fill(right + 2, 17, 2, 2, 0);      // a full stop
  s.fill(right + 8, 14, 5, 1, 0);      // a dash, then words past it
  right = s.word(right + 18, 10, 3, 0);
  s.fill(180, 14, 5, 1, 0);            // a dash on its own is a line of its own
  const TextLayout layout = find_text_lines(ink_map(s.get()));
  EXPECT_EQ(boxes(layout), (std::vector<Box>{{7, 9, right + 1, 20}, {179, 13, 186, 16}}));
}

TEST(TextLines, IconsBesideTextAreLinesOfTheirOwn) {
  Screen s(200, 40, 0xFFFFFF);
  s.frame(10, 8, 14, 14, 0x555555);  // a framed square with a dot inside, then a label
  s.fill(14, 12, 6, 6, 0x555555);
  const int right = s.word(30, 10, 3, 0);
  s.fill(150, 8, 3, 14, 0);           // a bar as high is no icon: it stays with its word
  const int bar_word = s.word(157, 10, 2, 0);
  const TextLayout layout = find_text_lines(ink_map(s.get()));
  EXPECT_EQ(boxes(layout), (std::vector<Box>{{9, 7, 25, 23}, {29, 9, right + 1, 20},
                                             {149, 7, bar_word + 1, 23}}));
}

TEST(TextLines, LineImagesAreBlackOnWhiteWhateverTheGround) {
  Screen s(100, 40, 0x1E1E1E);         // dark theme
  s.word(10, 10, 2, 0xCCCCCC);
  s.word(60, 10, 2, 0xFFFFFF);
  const InkMap map = ink_map(s.get());
  const TextLayout layout = find_text_lines(map);
  ASSERT_EQ(layout.lines.size(), 2u);
  const PixPtr image = line_image(map, layout, 0, 2.0, 5);
  ASSERT_TRUE(image);
  // 12 x 11 pixels doubled, and 5 white around.
  EXPECT_EQ(pixGetWidth(image.get()), 2 * 12 + 10);
  EXPECT_EQ(pixGetHeight(image.get()), 2 * 11 + 10);
  EXPECT_EQ(pixGetDepth(image.get()), 8);
  l_uint32 v = 0;
  pixGetPixel(image.get(), 1, 1, &v);
  EXPECT_EQ(v, 255u);  // border
  pixGetPixel(image.get(), 5 + 2 * 2, 5 + 2 * 5, &v);
  EXPECT_EQ(v, 0u);  // the first letter's core, at the line's full strength
  pixGetPixel(image.get(), 5 + 2 * 6, 5 + 2 * 5, &v);
  EXPECT_EQ(v, 255u);  // between the letters
}

}  // namespace
}  // namespace morvid::ocr
