#include "qualify.hpp"

#include <array>
#include <cmath>
#include <limits>

namespace morvid::window_info {

namespace {

struct Exclusion {
  std::string_view owner;
  bool all;
  bool frontmost;
  bool at_cursor;
};

// The sets differ on purpose (the frontmost window may belong to the window server; launchers
// are skipped only when looking for a single window).
constexpr std::array<Exclusion, 10> kExclusions{{
    {"Window Server", true, false, true},
    {"Dock", true, true, true},
    {"SystemUIServer", true, true, true},
    {"Window Manager", false, true, false},
    {"WindowManager", false, true, false},
    {"Control Center", true, true, true},
    {"Notification Center", true, true, true},
    {"Spotlight", false, true, true},
    {"Alfred", false, true, true},
    {"Raycast", false, true, true},
}};

const std::int64_t* as_int(const Value* v) noexcept {
  return v ? std::get_if<std::int64_t>(&v->v) : nullptr;
}

const std::string* as_text(const Value* v) noexcept {
  return v ? std::get_if<std::string>(&v->v) : nullptr;
}

// A bounds entry counts as a number whether the platform gave it as an integer or a float.
std::optional<double> as_number(const Value* v) noexcept {
  if (!v) return std::nullopt;
  if (const auto* d = std::get_if<double>(&v->v)) return *d;
  if (const auto* i = std::get_if<std::int64_t>(&v->v)) return static_cast<double>(*i);
  return std::nullopt;
}

}  // namespace

bool excluded(std::string_view owner, Mode mode) noexcept {
  for (const auto& e : kExclusions) {
    if (e.owner != owner) continue;
    switch (mode) {
      case Mode::kAll:
        return e.all;
      case Mode::kFrontmost:
        return e.frontmost;
      case Mode::kAtCursor:
        return e.at_cursor;
    }
  }
  return false;
}

std::optional<Qualified> qualify(const Description& description, Mode mode,
                                 std::int32_t pid) noexcept {
  const std::int64_t* layer = as_int(find(description, kCGWindowLayer));
  if (!layer || *layer != 0) return std::nullopt;

  // The owner pid is a 32-bit integer; a wider value is not one.
  const std::int64_t* owner_pid = as_int(find(description, kCGWindowOwnerPID));
  if (!owner_pid || *owner_pid < std::numeric_limits<std::int32_t>::min() ||
      *owner_pid > std::numeric_limits<std::int32_t>::max() || *owner_pid == pid) {
    return std::nullopt;
  }

  const std::string* owner = as_text(find(description, kCGWindowOwnerName));
  if (!owner || excluded(*owner, mode)) return std::nullopt;

  const Value* bounds_value = find(description, kCGWindowBounds);
  const Entries* bounds = bounds_value ? std::get_if<Entries>(&bounds_value->v) : nullptr;
  if (!bounds) return std::nullopt;

  Qualified q;
  q.width = as_number(find(*bounds, "Width")).value_or(0);
  const auto height = as_number(find(*bounds, "Height"));
  q.has_height = height.has_value();
  q.height = height.value_or(0);
  q.x = as_number(find(*bounds, "X")).value_or(0);
  q.y = as_number(find(*bounds, "Y")).value_or(0);
  if (mode != Mode::kAll && !q.has_height) return std::nullopt;

  const std::int64_t* number = as_int(find(description, kCGWindowNumber));
  q.number = number ? *number : 0;
  const std::string* name = as_text(find(description, kCGWindowName));
  if (name) q.name = *name;
  q.owner = *owner;
  return q;
}

std::optional<std::int64_t> truncate_to_int(double value) noexcept {
  if (!std::isfinite(value)) return std::nullopt;
  const double t = std::trunc(value);
  // 2^63 is exactly representable; every double below it and at or above -2^63 converts.
  constexpr double kLimit = 9223372036854775808.0;
  if (t >= kLimit || t < -kLimit) return std::nullopt;
  return static_cast<std::int64_t>(t);
}

}  // namespace morvid::window_info
