#include "screen_image.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace morvid::ocr {

namespace {

struct NumaCloser {
  void operator()(NUMA* n) const { numaDestroy(&n); }
};
struct BoxaCloser {
  void operator()(BOXA* b) const { boxaDestroy(&b); }
};

// Pieces of ink this low are dots, commas and noise; this high, they are pictures and panels.
constexpr l_int32 kMinLetterHeight = 3;
constexpr l_int32 kMaxLetterHeight = 96;
constexpr std::size_t kMinLetters = 3;

}  // namespace

PixPtr to_grey(PIX* pix) {
  if (pixGetDepth(pix) == 32) return PixPtr(pixConvertRGBToLuminance(pix));
  return PixPtr(pixConvertTo8(pix, 0));
}

namespace {

// The grey level at which the histogram divides best between ink and ground: levels at or
// below it are one side, levels above it the other. Nothing when the image has no histogram.
std::optional<l_int32> best_split(NUMA* histogram) {
  l_int32 split = 0;
  if (numaSplitDistribution(histogram, 0.0f, &split, nullptr, nullptr, nullptr, nullptr,
                            nullptr) != 0) {
    return std::nullopt;
  }
  return split;
}

}  // namespace

bool light_on_dark(PIX* grey) {
  std::unique_ptr<NUMA, NumaCloser> histogram(pixGetGrayHistogram(grey, 2));
  if (!histogram) return false;
  const auto split = best_split(histogram.get());
  if (!split) return false;
  l_float32 dark = 0, all = 0;
  numaGetSumOnInterval(histogram.get(), 0, *split, &dark);
  numaGetSum(histogram.get(), &all);
  return dark > all - dark;
}

int ink_height(PIX* grey) {
  // Ink and ground split where the grey histogram divides best.
  std::unique_ptr<NUMA, NumaCloser> histogram(pixGetGrayHistogram(grey, 2));
  if (!histogram) return 0;
  const auto split = best_split(histogram.get());
  if (!split) return 0;
  PixPtr ink(pixThresholdToBinary(grey, *split + 1));  // at or below the split is ink
  if (!ink) return 0;
  std::unique_ptr<BOXA, BoxaCloser> pieces(pixConnCompBB(ink.get(), 8));
  if (!pieces) return 0;
  std::vector<l_int32> heights;
  const l_int32 n = boxaGetCount(pieces.get());
  for (l_int32 i = 0; i < n; ++i) {
    l_int32 x = 0, y = 0, w = 0, h = 0;
    if (boxaGetBoxGeometry(pieces.get(), i, &x, &y, &w, &h) != 0) continue;
    // Letters are at most about twice as wide as high (two touching letters included).
    if (h >= kMinLetterHeight && h <= kMaxLetterHeight && w <= 2 * h) heights.push_back(h);
  }
  if (heights.size() < kMinLetters) return 0;
  const auto rank = heights.begin() + static_cast<std::ptrdiff_t>(heights.size() * 3 / 4);
  std::nth_element(heights.begin(), rank, heights.end());
  return *rank;
}

double scale_for_ink_height(int height) {
  if (height <= 0) return kMaxUpscale;
  return std::clamp(kTargetInkHeight / height, 1.0, kMaxUpscale);
}

PreparedImage prepare_screen_image(PIX* pix, int max_side) {
  PreparedImage out;
  PixPtr grey = to_grey(pix);
  if (!grey) return out;
  // The engine's page analysis looks for dark ink on light paper.
  if (light_on_dark(grey.get()) && !pixInvert(grey.get(), grey.get())) return out;
  const double w = pixGetWidth(grey.get());
  const double h = pixGetHeight(grey.get());
  out.scale = std::min({scale_for_ink_height(ink_height(grey.get())), max_side / std::max(w, h),
                        std::sqrt(kMaxPreparedPixels / (w * h))});
  out.scale = std::max(out.scale, 1.0);
  if (out.scale > 1.0) {
    const auto s = static_cast<l_float32>(out.scale);
    grey.reset(pixScaleGrayLI(grey.get(), s, s));
    if (!grey) return out;
  }
  out.pix = std::move(grey);
  return out;
}

}  // namespace morvid::ocr
