// Command-line parsing for the window lister.
#include <locale.h>
#include <clocale>
#include <cstdlib>
#include <limits>

#include "morvid/window_info/lister.hpp"

namespace morvid::window_info {

// Accepts digits after an optional sign and nothing else; an empty text, a lone sign, blanks or
// any other character gives nothing.
std::optional<std::int32_t> parse_pid(std::string_view text) noexcept {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return std::nullopt;
  // Accumulate as a negative magnitude so that INT32_MIN is reachable without overflow.
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    // value never drops below INT32_MIN before this check, so value * 10 cannot overflow 64 bits;
    // "-2147483648" ends exactly at INT32_MIN, while "2147483648" reaches the same magnitude and
    // fails against kMax after negation.
    value = value * 10 - (c - '0');
    if (value < kMin) return std::nullopt;
  }
  if (!negative) {
    value = -value;
    if (value > kMax) return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

namespace {

locale_t c_locale() {
  // Made once for the process; strtod_l with it ignores the process locale, so '.' is the decimal
  // point whatever the environment says, and if newlocale fails every coordinate is rejected.
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

bool is_c_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::optional<double> parse_coordinate(std::string_view text) {
  // strtod skips leading blanks by itself; a number with blanks around it is not a number here.
  if (text.empty() || is_c_space(text.front())) return std::nullopt;
  const locale_t loc = c_locale();
  if (loc == static_cast<locale_t>(nullptr)) return std::nullopt;
  const std::string copy(text);  // NUL-terminated; an inner NUL stops the parse short below
  char* end = nullptr;
  const double value = strtod_l(copy.c_str(), &end, loc);
  // The whole text must be consumed, so "1.5x" or a trailing blank is rejected; any other form
  // strtod accepts, such as a hexadecimal float, "inf" or "nan", passes.
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  return value;
}

std::variant<Command, BadArguments> parse_command(std::span<const std::string_view> args) {
  // A missing mode, an unknown mode or bad "all" arguments answer nothing; bad "frontmost" or
  // "at-cursor" arguments answer one empty line, the same shape as those modes' answer when no
  // window matches.
  if (args.empty()) return BadArguments{""};
  const std::string_view mode = args[0];
  Command command;
  if (mode == "all") {
    command.mode = Mode::kAll;
    if (args.size() < 2) return BadArguments{""};
    const auto pid = parse_pid(args[1]);
    if (!pid) return BadArguments{""};
    command.pid = *pid;
    return command;
  }
  if (mode == "frontmost") {
    command.mode = Mode::kFrontmost;
    if (args.size() < 2) return BadArguments{"\n"};
    const auto pid = parse_pid(args[1]);
    if (!pid) return BadArguments{"\n"};
    command.pid = *pid;
    return command;
  }
  if (mode == "at-cursor") {
    command.mode = Mode::kAtCursor;
    // at-cursor needs X, Y and PID in that order, for example "at-cursor 10.5 20 1234"; all three
    // must parse.
    if (args.size() < 4) return BadArguments{"\n"};
    const auto x = parse_coordinate(args[1]);
    const auto y = parse_coordinate(args[2]);
    const auto pid = parse_pid(args[3]);
    if (!x || !y || !pid) return BadArguments{"\n"};
    command.x = *x;
    command.y = *y;
    command.pid = *pid;
    return command;
  }
  return BadArguments{""};
}

}  // namespace morvid::window_info
