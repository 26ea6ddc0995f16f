// The three modes and their output lines.
#include <string>

#include "morvid/window_info/lister.hpp"
#include "qualify.hpp"

namespace morvid::window_info {

namespace {

constexpr char kUnit = '\x1f';  // the field separator

struct IntRect {
  std::int64_t x, y, width, height;
};

// All four bounds as integers, or nothing when one of them cannot be converted; such a window
// is skipped rather than printed with made-up numbers.
std::optional<IntRect> integer_bounds(const Qualified& q) {
  const auto x = truncate_to_int(q.x);
  const auto y = truncate_to_int(q.y);
  const auto w = truncate_to_int(q.width);
  const auto h = truncate_to_int(q.height);
  if (!x || !y || !w || !h) return std::nullopt;
  return IntRect{*x, *y, *w, *h};
}

std::string rectangle(const IntRect& r) {
  return std::to_string(r.x) + ',' + std::to_string(r.y) + ',' + std::to_string(r.width) + ',' +
         std::to_string(r.height);
}

// All-mode line: number, owner, name, x, y, width, height, each after a kUnit; window 7 of "term"
// named "shell" at 0,0 sized 800 by 600 gives those seven fields in that order.
void append_all_line(std::string& out, const Qualified& q, const IntRect& r) {
  out += std::to_string(q.number);
  out += kUnit;
  out += q.owner;
  out += kUnit;
  out += q.name;
  for (const std::int64_t v : {r.x, r.y, r.width, r.height}) {
    out += kUnit;
    out += std::to_string(v);
  }
  out += '\n';
}

// Frontmost line: owner and name first, the bounds as one comma-joined field such as 0,0,800,600,
// and the window number last.
std::string frontmost_line(const Qualified& q, const IntRect& r) {
  std::string out;
  out += q.owner;
  out += kUnit;
  out += q.name;
  out += kUnit;
  out += rectangle(r);
  out += kUnit;
  out += std::to_string(q.number);
  out += '\n';
  return out;
}

// At-cursor line: the window number first, then owner, name and the comma-joined bounds.
std::string at_cursor_line(const Qualified& q, const IntRect& r) {
  std::string out = std::to_string(q.number);
  out += kUnit;
  out += q.owner;
  out += kUnit;
  out += q.name;
  out += kUnit;
  out += rectangle(r);
  out += '\n';
  return out;
}

bool large_enough(const Qualified& q) {
  // Compares the unrounded bounds, unlike the size check of all mode.
  return q.width >= 50 && q.height >= 50;
}

bool contains(const Qualified& q, double x, double y) {
  // Edges count as inside: with x 100 and width 50, the points 100 and 150 both match.
  return q.x <= x && x <= q.x + q.width && q.y <= y && y <= q.y + q.height;
}

}  // namespace

// Windows are walked front to back; all mode collects a line for every window that passes, while
// the other two modes return the first window that fits, which is the frontmost.
std::string answer(const Command& command, const WindowList& windows) {
  std::string out;
  for (const Description& d : windows) {
    const auto q = qualify(d, command.mode, command.pid);
    if (!q) continue;
    const auto r = integer_bounds(*q);
    if (!r) continue;
    switch (command.mode) {
      case Mode::kAll:
        // All mode tests the truncated size, so a width of 9.9 becomes 9 and the window is
        // dropped.
        if (r->width < 10 || r->height < 10) continue;
        append_all_line(out, *q, *r);
        break;
      case Mode::kFrontmost:
        if (large_enough(*q)) return frontmost_line(*q, *r);
        break;
      case Mode::kAtCursor:
        if (large_enough(*q) && contains(*q, command.x, command.y)) return at_cursor_line(*q, *r);
        break;
    }
  }
  // A single-window mode that matched nothing answers one empty line; all mode answers empty text
  // when nothing passes.
  if (command.mode != Mode::kAll) return "\n";
  return out;
}

}  // namespace morvid::window_info
