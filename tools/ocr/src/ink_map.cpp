#include "ink_map.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

namespace morvid::ocr {

namespace {

// A pixel is flat when every channel varies by at most this much over the square of this
// radius around it: the square is wider than the strokes of text up to heading sizes, and the
// tolerance takes in the steps of gradients and faint noise.
constexpr int kFlatRadius = 2;
constexpr int kFlatTolerance = 10;
// Flat places smaller than this many pixels are not ground: they are the insides of filled
// icons, bullets and the strokes of large bold letters.
constexpr std::size_t kMinGroundPixels = 100;
constexpr std::uint32_t kNoGround = 0xFFFFFFFFu;

struct PixDeleter {
  void operator()(PIX* p) const { pixDestroy(&p); }
};

using Plane = std::vector<std::uint8_t>;

// The smallest (or largest) value in the window of `radius` around each pixel along one axis.
Plane extreme_along(const Plane& in, int w, int h, int radius, bool rows, bool largest) {
  Plane out(in.size());
  const int len = rows ? w : h;
  const int lines = rows ? h : w;
  const std::size_t step = rows ? 1 : static_cast<std::size_t>(w);
  for (int line = 0; line < lines; ++line) {
    const std::size_t base = rows ? static_cast<std::size_t>(line) * static_cast<std::size_t>(w)
                                   : static_cast<std::size_t>(line);
    for (int i = 0; i < len; ++i) {
      std::uint8_t v = in[base + static_cast<std::size_t>(i) * step];
      for (int k = std::max(0, i - radius); k <= std::min(len - 1, i + radius); ++k) {
        const std::uint8_t u = in[base + static_cast<std::size_t>(k) * step];
        v = largest ? std::max(v, u) : std::min(v, u);
      }
      out[base + static_cast<std::size_t>(i) * step] = v;
    }
  }
  return out;
}

// Marks in `flat` (1 = flat) the pixels whose channel `c` stays within the tolerance around
// them; pixels already not flat stay so.
void narrow_flat(const Plane& c, int w, int h, Plane& flat) {
  const Plane lo = extreme_along(extreme_along(c, w, h, kFlatRadius, true, false), w, h,
                                 kFlatRadius, false, false);
  const Plane hi = extreme_along(extreme_along(c, w, h, kFlatRadius, true, true), w, h,
                                 kFlatRadius, false, true);
  for (std::size_t i = 0; i < flat.size(); ++i) {
    if (hi[i] - lo[i] > kFlatTolerance) flat[i] = 0;
  }
}

// Calls `visit` with the index of each of pixel i's four neighbours inside the w x h image.
template <class Visit>
void for_each_neighbour(std::uint32_t i, int w, int h, Visit visit) {
  const int x = static_cast<int>(i % static_cast<std::uint32_t>(w));
  const int y = static_cast<int>(i / static_cast<std::uint32_t>(w));
  const std::array<std::pair<bool, std::int64_t>, 4> steps{
      {{x > 0, -1}, {x + 1 < w, 1}, {y > 0, -w}, {y + 1 < h, w}}};
  for (const auto& [inside, delta] : steps) {
    if (inside) visit(static_cast<std::size_t>(static_cast<std::int64_t>(i) + delta));
  }
}

// Clears the flat places (4-connected) of fewer than kMinGroundPixels pixels.
void drop_small_flats(Plane& flat, int w, int h) {
  std::vector<std::uint32_t> place;
  for (std::size_t start = 0; start < flat.size(); ++start) {
    if (flat[start] != 1) continue;
    place.clear();
    place.push_back(static_cast<std::uint32_t>(start));
    flat[start] = 2;  // seen
    for (std::size_t head = 0; head < place.size(); ++head) {
      for_each_neighbour(place[head], w, h, [&](std::size_t j) {
        if (flat[j] != 1) return;
        flat[j] = 2;
        place.push_back(static_cast<std::uint32_t>(j));
      });
    }
    if (place.size() < kMinGroundPixels) {
      for (const std::uint32_t i : place) flat[i] = 3;  // too small
    }
  }
  for (std::uint8_t& f : flat) f = f == 2 ? 1 : 0;
}

int channel(std::uint32_t rgb, int k) {
  return static_cast<int>((rgb >> (16 - 8 * k)) & 0xFF);
}

int distance(std::uint32_t a, std::uint32_t b) {
  int d = 0;
  for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(channel(a, k) - channel(b, k)));
  return d;
}

}  // namespace

InkMap ink_map(PIX* pix) {
  InkMap map;
  const int w = pixGetWidth(pix);
  const int h = pixGetHeight(pix);
  if (w <= 0 || h <= 0 || std::int64_t{w} * h > kMaxInkMapPixels) return map;
  std::unique_ptr<PIX, PixDeleter> rgb(pixConvertTo32(pix));
  if (!rgb) return map;
  const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  std::vector<std::uint32_t> colour(n);
  const l_uint32* data = pixGetData(rgb.get());
  const int wpl = pixGetWpl(rgb.get());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Leptonica keeps red, green and blue in the top three bytes.
      colour[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
             static_cast<std::size_t>(x)] =
          data[static_cast<std::ptrdiff_t>(y) * wpl + x] >> 8;
    }
  }
  rgb.reset();

  Plane flat(n, 1);
  {
    Plane c(n);
    for (int k = 0; k < 3; ++k) {
      for (std::size_t i = 0; i < n; ++i) c[i] = static_cast<std::uint8_t>(channel(colour[i], k));
      narrow_flat(c, w, h, flat);
    }
  }

  drop_small_flats(flat, w, h);

  // Each pixel takes the colour of the nearest flat pixel (in steps across and down), spread
  // outwards from all flat pixels at once.
  std::vector<std::uint32_t> ground(n, kNoGround);
  std::vector<std::uint32_t> queue;
  queue.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (flat[i]) {
      ground[i] = colour[i];
      queue.push_back(static_cast<std::uint32_t>(i));
    }
  }
  if (queue.empty()) return map;
  flat = Plane();
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::uint32_t i = queue[head];
    for_each_neighbour(i, w, h, [&](std::size_t j) {
      if (ground[j] != kNoGround) return;
      ground[j] = ground[i];
      queue.push_back(static_cast<std::uint32_t>(j));
    });
  }
  queue = std::vector<std::uint32_t>();

  // A pixel's ink is its distance from the nearest ground among its neighbours', so that the
  // edge between two flat areas (a button on a panel) is ground for both.
  map.width = w;
  map.height = h;
  map.ink.assign(n, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                            static_cast<std::size_t>(x);
      int ink = 255;
      for (int j = std::max(0, y - 1); j <= std::min(h - 1, y + 1) && ink > 0; ++j) {
        for (int k = std::max(0, x - 1); k <= std::min(w - 1, x + 1); ++k) {
          const std::size_t q = static_cast<std::size_t>(j) * static_cast<std::size_t>(w) +
                                static_cast<std::size_t>(k);
          ink = std::min(ink, distance(colour[i], ground[q]));
        }
      }
      map.ink[i] = static_cast<std::uint8_t>(ink);
    }
  }
  return map;
}

}  // namespace morvid::ocr
