// The window lister's logic: command line, choice of windows and output lines, over a window
// list handed in by the platform layer. Nothing here touches the platform.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "morvid/window_info/description.hpp"

namespace morvid::window_info {

enum class Mode { kAll, kFrontmost, kAtCursor };

struct Command {
  Mode mode = Mode::kAll;
  std::int32_t pid = 0;  // windows of this process are never reported
  double x = 0;          // the point, "at-cursor" only
  double y = 0;
};

// Arguments that name no valid command; `answer` is what to print (nothing, or one empty line).
struct BadArguments {
  std::string answer;
};

// A decimal 32-bit signed integer with an optional "+" or "-" and nothing else.
std::optional<std::int32_t> parse_pid(std::string_view text) noexcept;

// A floating-point number in the C locale that spans the whole text (no surrounding blanks).
std::optional<double> parse_coordinate(std::string_view text);

// Reads the arguments after the program name. Arguments past the required ones are ignored.
std::variant<Command, BadArguments> parse_command(std::span<const std::string_view> args);

// The whole standard output for `command` over `windows` (front to back). Never fails: windows
// whose descriptions do not qualify, or whose bounds cannot be turned into integers, are skipped.
std::string answer(const Command& command, const WindowList& windows);

}  // namespace morvid::window_info
