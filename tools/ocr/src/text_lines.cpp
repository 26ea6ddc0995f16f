#include "text_lines.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace morvid::ocr {

namespace {

// Pixels with at least this much ink make the pieces; fainter ones are the edges of strokes.
constexpr int kPieceInk = 32;
// Pieces this high or higher are letters (or pictures); lower ones are dots, commas, dashes.
constexpr int kMinLetterHeight = 4;
// Pieces higher than this are pictures and panels.
constexpr int kMaxLetterHeight = 64;
// Long thin pieces are rules and underlines; hollow ones the frames of fields and panels.
constexpr int kMaxRuleThickness = 3;
constexpr int kMinRuleLength = 25;
constexpr int kMinFrameArea = 400;
constexpr double kMaxFrameFill = 0.15;
// Letters farther apart than this many line heights belong to different lines (words of one
// line are about half a line height apart; separate labels, cells and buttons further).
constexpr double kMaxGapInLineHeights = 1.25;
// Two pieces are on one line when they share at least this part of the lower one's height.
constexpr double kMinSharedHeight = 0.5;
// Dots and dashes join a line within this part of its height above or below it.
constexpr double kMarkReach = 0.3;
// A piece at an end of a line, this many pixels apart from the rest, this many times as high as
// every other piece of it and about as wide as high, is an icon beside the text. (Brackets and
// bars reach as high, but are narrow; wider pieces are letters run together.)
constexpr int kMinIconGap = 3;
constexpr double kMinIconHeightRatio = 1.25;
constexpr double kMinIconAspect = 0.6;
constexpr double kMaxIconAspect = 1.5;

struct Piece {
  int left = 0, top = 0, right = 0, bottom = 0;
  std::int64_t pixels = 0;
  int line = -1;

  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

std::size_t index_of(const InkMap& map, int x, int y) {
  return static_cast<std::size_t>(y) * static_cast<std::size_t>(map.width) +
         static_cast<std::size_t>(x);
}

// The 8-connected pieces of ink; `label` gets each pixel's piece index, or -1.
std::vector<Piece> pieces_of(const InkMap& map, std::vector<std::int32_t>& label) {
  std::vector<Piece> pieces;
  label.assign(map.ink.size(), -1);
  std::vector<std::size_t> stack;
  for (int y = 0; y < map.height; ++y) {
    for (int x = 0; x < map.width; ++x) {
      const std::size_t start = index_of(map, x, y);
      if (map.ink[start] < kPieceInk || label[start] >= 0) continue;
      const auto id = static_cast<std::int32_t>(pieces.size());
      Piece p{x, y, x + 1, y + 1, 0, -1};
      label[start] = id;
      stack.push_back(start);
      while (!stack.empty()) {
        const std::size_t i = stack.back();
        stack.pop_back();
        const int px = static_cast<int>(i % static_cast<std::size_t>(map.width));
        const int py = static_cast<int>(i / static_cast<std::size_t>(map.width));
        ++p.pixels;
        p.left = std::min(p.left, px), p.right = std::max(p.right, px + 1);
        p.top = std::min(p.top, py), p.bottom = std::max(p.bottom, py + 1);
        for (int ny = std::max(0, py - 1); ny <= std::min(map.height - 1, py + 1); ++ny) {
          for (int nx = std::max(0, px - 1); nx <= std::min(map.width - 1, px + 1); ++nx) {
            const std::size_t j = index_of(map, nx, ny);
            if (map.ink[j] < kPieceInk || label[j] >= 0) continue;
            label[j] = id;
            stack.push_back(j);
          }
        }
      }
      pieces.push_back(p);
    }
  }
  return pieces;
}

bool is_text_like(const Piece& p) {
  const int w = p.width(), h = p.height();
  if (h > kMaxLetterHeight) return false;
  if (h <= kMaxRuleThickness && w >= kMinRuleLength) return false;
  const std::int64_t area = std::int64_t{w} * h;
  return !(area >= kMinFrameArea &&
           static_cast<double>(p.pixels) < kMaxFrameFill * static_cast<double>(area));
}

int shared_height(const Piece& a, const TextLine& b) {
  return std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
}

int gap_of(const TextLine& l) {
  return static_cast<int>(kMaxGapInLineHeights * (l.bottom - l.top));
}

int reach_of(const TextLine& l) {
  return static_cast<int>(std::ceil(kMarkReach * (l.bottom - l.top)));
}

// Whether a dot, comma or dash lies within the line's reach: above or below it by at most the
// reach, and to its sides by at most the gap.
bool holds_mark(const TextLine& l, const Piece& p) {
  const int reach = reach_of(l);
  return p.top >= l.top - reach && p.bottom <= l.bottom + reach &&
         p.right >= l.left - gap_of(l) && p.left <= l.right + gap_of(l);
}

void extend(TextLine& l, const Piece& p) {
  l.left = std::min(l.left, p.left), l.right = std::max(l.right, p.right);
  l.top = std::min(l.top, p.top), l.bottom = std::max(l.bottom, p.bottom);
}

// Groups pieces, taken left to right, into lines: a line is continued by a piece that shares
// enough of its height and starts within the gap of the line's right end; other pieces start
// lines. Only lines whose right end is still within reach are looked at.
class LineBuilder {
 public:
  explicit LineBuilder(std::vector<TextLine>& lines) : lines_(lines) {}

  void place(Piece& p) {
    std::erase_if(open_, [&](std::size_t k) {
      return p.left - lines_[k].right > gap_of(lines_[k]);
    });
    int best = -1;
    int best_shared = 0;
    for (const std::size_t k : open_) {
      const TextLine& l = lines_[k];
      if (p.left - l.right > gap_of(l) || p.right < l.left) continue;
      const int shared = shared_height(p, l);
      if (shared < kMinSharedHeight * std::min(p.height(), l.bottom - l.top)) continue;
      if (shared > best_shared) best = static_cast<int>(k), best_shared = shared;
    }
    if (best < 0) {
      lines_.push_back({p.left, p.top, p.right, p.bottom, 0, 255});
      best = static_cast<int>(lines_.size() - 1);
      open_.push_back(lines_.size() - 1);
    } else {
      extend(lines_[static_cast<std::size_t>(best)], p);
    }
    p.line = best;
  }

  // Adds a dot, comma or dash to the open line that holds it, so that a line goes on past a
  // dash between words; false when no open line holds it.
  bool extend_with_mark(Piece& p) {
    for (const std::size_t k : open_) {
      if (!holds_mark(lines_[k], p)) continue;
      extend(lines_[k], p);
      p.line = static_cast<int>(k);
      return true;
    }
    return false;
  }

 private:
  std::vector<TextLine>& lines_;
  std::vector<std::size_t> open_;
};

// Lines by the bands of rows they reach into (with the reach of their marks), so that a mark
// finds its line among a few.
class LineIndex {
 public:
  static constexpr int kBand = 32;

  LineIndex(const std::vector<TextLine>& lines, int height)
      : lines_(lines), bands_(static_cast<std::size_t>(height / kBand + 1)) {
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const int reach = reach_of(lines[k]);
      const int first = std::max(0, (lines[k].top - reach) / kBand);
      const int last = std::min(height - 1, lines[k].bottom + reach) / kBand;
      for (int b = first; b <= last; ++b) bands_[static_cast<std::size_t>(b)].push_back(k);
    }
  }

  // The line that holds a dot, comma or dash, or -1 when none does.
  int line_of(const Piece& p) const {
    for (const std::size_t k : bands_[static_cast<std::size_t>(p.top / kBand)]) {
      if (holds_mark(lines_[k], p)) return static_cast<int>(k);
    }
    return -1;
  }

 private:
  const std::vector<TextLine>& lines_;
  std::vector<std::vector<std::size_t>> bands_;
};

// Takes icons off the ends of lines into lines of their own, so that the engine does not read
// them into the first or last word; the boxes of the lines they left are made again.
void detach_icons(std::vector<Piece>& pieces, std::vector<TextLine>& lines) {
  std::vector<std::vector<std::size_t>> members(lines.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].line >= 0) members[static_cast<std::size_t>(pieces[i].line)].push_back(i);
  }
  for (std::size_t k = 0; k < members.size(); ++k) {
    std::vector<std::size_t>& m = members[k];
    std::sort(m.begin(), m.end(),
              [&pieces](std::size_t a, std::size_t b) { return pieces[a].left < pieces[b].left; });
    bool detached = false;
    for (const bool first : {true, false}) {
      if (m.size() < 2) break;
      const Piece end = pieces[first ? m.front() : m.back()];
      // Pieces inside the end's box (the dot in a ring, say) go with it.
      const auto inside = [&end](const Piece& p) {
        return p.left >= end.left && p.right <= end.right && p.top >= end.top &&
               p.bottom <= end.bottom;
      };
      int tallest = 0, near = first ? end.right + kMaxLetterHeight : end.left - kMaxLetterHeight;
      bool rest = false;
      for (const std::size_t i : m) {
        const Piece& p = pieces[i];
        if (inside(p)) continue;
        rest = true;
        tallest = std::max(tallest, p.height());
        near = first ? std::min(near, p.left) : std::max(near, p.right);
      }
      const int gap = first ? near - end.right : end.left - near;
      if (!rest || gap < kMinIconGap || end.height() < kMinIconHeightRatio * tallest ||
          end.width() < kMinIconAspect * end.height() ||
          end.width() > kMaxIconAspect * end.height()) {
        continue;
      }
      const auto line = static_cast<int>(lines.size());
      lines.push_back({end.left, end.top, end.right, end.bottom, 0, 255});
      std::erase_if(m, [&](std::size_t i) {
        if (!inside(pieces[i])) return false;
        pieces[i].line = line;
        return true;
      });
      detached = true;
    }
    if (!detached) continue;
    TextLine& l = lines[k];
    const Piece& p0 = pieces[m.front()];
    l.left = p0.left, l.top = p0.top, l.right = p0.right, l.bottom = p0.bottom;
    for (const std::size_t i : m) extend(l, pieces[i]);
  }
}

}  // namespace

TextLayout find_text_lines(const InkMap& map) {
  TextLayout layout;
  std::vector<std::int32_t>& label = layout.owner;
  std::vector<Piece> pieces = pieces_of(map, label);

  // Pieces left to right, so that each line grows at its right end. Letters continue lines or
  // start them; marks only continue them, or wait until all lines are known (an opening quote
  // comes before its line).
  std::vector<std::size_t> by_left;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (is_text_like(pieces[i])) by_left.push_back(i);
  }
  std::sort(by_left.begin(), by_left.end(), [&pieces](std::size_t a, std::size_t b) {
    return pieces[a].left < pieces[b].left;
  });
  std::vector<TextLine> lines;
  LineBuilder builder(lines);
  std::vector<std::size_t> waiting;
  for (const std::size_t i : by_left) {
    Piece& p = pieces[i];
    if (p.height() >= kMinLetterHeight) {
      builder.place(p);
    } else if (!builder.extend_with_mark(p)) {
      waiting.push_back(i);
    }
  }
  std::vector<std::size_t> loose;
  {
    const std::vector<TextLine> found = lines;
    const LineIndex index(found, map.height);
    for (const std::size_t i : waiting) {
      Piece& p = pieces[i];
      p.line = index.line_of(p);
      if (p.line < 0) {
        loose.push_back(i);
      } else {
        extend(lines[static_cast<std::size_t>(p.line)], p);
      }
    }
  }
  // Marks on their own (a dash in a table cell) make lines of their own.
  LineBuilder loose_builder(lines);
  for (const std::size_t i : loose) loose_builder.place(pieces[i]);
  detach_icons(pieces, lines);

  // Per line, its letters' heights and the strongest ink of each letter.
  std::vector<int> strongest(pieces.size(), 0);
  for (std::size_t i = 0; i < label.size(); ++i) {
    const std::int32_t piece = label[i];
    if (piece < 0) continue;
    int& top = strongest[static_cast<std::size_t>(piece)];
    top = std::max<int>(top, map.ink[i]);
    label[i] = pieces[static_cast<std::size_t>(piece)].line;
  }
  std::vector<std::vector<int>> heights(lines.size()), inks(lines.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& p = pieces[i];
    if (p.line < 0) continue;
    heights[static_cast<std::size_t>(p.line)].push_back(p.height());
    // Marks are too small to reach their colour's full strength.
    if (p.height() >= kMinLetterHeight) inks[static_cast<std::size_t>(p.line)].push_back(strongest[i]);
  }
  const auto median = [](std::vector<int>& v, std::size_t num, std::size_t den) {
    const auto rank = v.begin() + static_cast<std::ptrdiff_t>(v.size() * num / den);
    std::nth_element(v.begin(), rank, v.end());
    return *rank;
  };
  for (std::size_t k = 0; k < lines.size(); ++k) {
    TextLine& l = lines[k];
    l.letter_height = median(heights[k], 3, 4);
    // The text's own colour is the strongest ink of a typical letter (an icon beside it may be
    // stronger); it is drawn black. Stretching further would darken the blurred gaps between
    // small letters and join them.
    l.full_ink = std::max(kPieceInk, inks[k].empty() ? kPieceInk : median(inks[k], 1, 2));
    // One pixel more around, for the faint edges of the strokes.
    l.left = std::max(0, l.left - 1), l.top = std::max(0, l.top - 1);
    l.right = std::min(map.width, l.right + 1), l.bottom = std::min(map.height, l.bottom + 1);
  }

  // Reading order: rows top to bottom, each row's lines left to right, where a row is a line
  // and the lines below it whose middles lie within its height. The old indices are kept for
  // the owner map.
  std::vector<std::size_t> by_top(lines.size());
  for (std::size_t k = 0; k < by_top.size(); ++k) by_top[k] = k;
  std::stable_sort(by_top.begin(), by_top.end(),
                   [&lines](std::size_t a, std::size_t b) { return lines[a].top < lines[b].top; });
  std::vector<std::size_t> order;
  for (std::size_t start = 0; start < by_top.size();) {
    const TextLine& first = lines[by_top[start]];
    std::size_t end = start + 1;
    while (end < by_top.size() &&
           lines[by_top[end]].top + lines[by_top[end]].bottom < 2 * first.bottom) {
      ++end;
    }
    std::vector<std::size_t> row(by_top.begin() + static_cast<std::ptrdiff_t>(start),
                                 by_top.begin() + static_cast<std::ptrdiff_t>(end));
    std::sort(row.begin(), row.end(),
              [&lines](std::size_t a, std::size_t b) { return lines[a].left < lines[b].left; });
    order.insert(order.end(), row.begin(), row.end());
    start = end;
  }
  std::vector<std::int32_t> renumber(lines.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    renumber[order[k]] = static_cast<std::int32_t>(k);
    layout.lines.push_back(lines[order[k]]);
  }
  for (std::int32_t& o : label) {
    if (o >= 0) o = renumber[static_cast<std::size_t>(o)];
  }
  return layout;
}

PixPtr line_image(const InkMap& map, const TextLayout& layout, std::size_t index, double scale,
                  int border) {
  const TextLine& l = layout.lines.at(index);
  const int w = l.right - l.left, h = l.bottom - l.top;
  PixPtr crop(pixCreate(w, h, 8));
  if (!crop) return nullptr;
  l_uint32* data = pixGetData(crop.get());
  const int wpl = pixGetWpl(crop.get());
  const auto line = static_cast<std::int32_t>(index);
  for (int y = 0; y < h; ++y) {
    l_uint32* row = data + static_cast<std::ptrdiff_t>(y) * wpl;
    for (int x = 0; x < w; ++x) {
      const std::size_t i = index_of(map, l.left + x, l.top + y);
      // Other lines' ink, frames and pictures stay out; faint stroke edges come in.
      const std::int32_t o = layout.owner[i];
      const int ink = (o == line || (o < 0 && map.ink[i] < kPieceInk)) ? map.ink[i] : 0;
      const int grey = 255 - std::min(255, ink * 255 / l.full_ink);
      SET_DATA_BYTE(row, x, static_cast<l_uint8>(grey));
    }
  }
  if (scale > 1.0) {
    const auto s = static_cast<l_float32>(scale);
    crop.reset(pixScaleGrayLI(crop.get(), s, s));
    if (!crop) return nullptr;
  }
  return PixPtr(pixAddBorder(crop.get(), border, 255));
}

}  // namespace morvid::ocr
