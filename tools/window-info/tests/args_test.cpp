// Command-line reading: pid and coordinate syntax, and what each malformed command prints.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "morvid/window_info/lister.hpp"

namespace morvid::window_info {
namespace {

// A leading sign and any number of leading zeros are accepted, over the full range of a 32-bit
// signed integer.
TEST(ParsePid, AcceptsSignedDecimal32BitIntegers) {
  const struct {
    const char* text;
    std::int32_t value;
  } cases[] = {{"0", 0},
               {"+0", 0},
               {"-0", 0},
               {"42", 42},
               {"+42", 42},
               {"-42", -42},
               {"007", 7},
               {"2147483647", 2147483647},
               {"-2147483648", -2147483647 - 1},
               {"00000000002147483647", 2147483647}};
  for (const auto& c : cases) {
    const auto pid = parse_pid(c.text);
    ASSERT_TRUE(pid.has_value()) << c.text;
    EXPECT_EQ(*pid, c.value) << c.text;
  }
}

TEST(ParsePid, RefusesEverythingElse) {
  // Refused: empty text, a sign alone, values outside 32 bits, surrounding whitespace, decimal,
  // exponent or hex forms, repeated signs, trailing letters and non-ASCII text.
  for (const char* text : {"", "+", "-", "2147483648", "-2147483649", "99999999999999999999", " 1",
                           "1 ", "1.0", "1e3", "0x10", "+-1", "--1", "12a", "\xd9\xa1", "１"}) {
    EXPECT_FALSE(parse_pid(text).has_value()) << text;
  }
  // The view is read to its full length, so a NUL after the digit makes the text malformed rather
  // than ending it.
  EXPECT_FALSE(parse_pid(std::string_view("1\0", 2)).has_value());
}

// Exponent, hex, inf and nan forms are taken and a comma decimal is not; the whole text must be
// used, so leading or trailing whitespace is refused.
TEST(ParseCoordinate, TakesWholeCLocaleNumbers) {
  EXPECT_EQ(parse_coordinate("12.5"), 12.5);
  EXPECT_EQ(parse_coordinate("-1280"), -1280.0);
  EXPECT_EQ(parse_coordinate("+3"), 3.0);
  EXPECT_EQ(parse_coordinate("1e2"), 100.0);
  EXPECT_EQ(parse_coordinate("0x10"), 16.0);
  EXPECT_TRUE(std::isinf(*parse_coordinate("inf")));
  EXPECT_TRUE(std::isnan(*parse_coordinate("nan")));
  for (const char* text : {"", " 1", "1 ", "1,5", "12px", "\t3", "--1", "e5", "."}) {
    EXPECT_FALSE(parse_coordinate(text).has_value()) << text;
  }
  EXPECT_FALSE(parse_coordinate(std::string_view("1\0", 2)).has_value());
}

// Lets each case pass a braced list of arguments.
std::variant<Command, BadArguments> parse(std::vector<std::string_view> args) {
  return parse_command(args);
}

// A bad command yields the text its mode prints when nothing is found: empty for all mode and for
// an unknown or mis-cased mode name, a lone newline for frontmost and at-cursor. At-cursor reads
// x, y and then pid, so each of the three must parse.
TEST(ParseCommand, MalformedCommandsPrintWhatTheModeOwes) {
  const struct {
    std::vector<std::string_view> args;
    const char* printed;
  } cases[] = {
      {{}, ""},
      {{"All", "1"}, ""},
      {{"list", "1"}, ""},
      {{""}, ""},
      {{"all"}, ""},
      {{"all", "x"}, ""},
      {{"all", "2147483648"}, ""},
      {{"frontmost"}, "\n"},
      {{"frontmost", "1.5"}, "\n"},
      {{"at-cursor"}, "\n"},
      {{"at-cursor", "1", "2"}, "\n"},
      {{"at-cursor", "x", "2", "3"}, "\n"},
      {{"at-cursor", "1", "y", "3"}, "\n"},
      {{"at-cursor", "1", "2", "p"}, "\n"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse(c.args);
    const auto* bad = std::get_if<BadArguments>(&parsed);
    ASSERT_NE(bad, nullptr) << (c.args.empty() ? "(none)" : std::string(c.args[0]));
    EXPECT_EQ(bad->answer, c.printed);
  }
}

// Arguments past those a mode reads are ignored.
TEST(ParseCommand, ReadsEachModeAndIgnoresExtraArguments) {
  auto all = parse({"all", "-7", "extra", "more"});
  ASSERT_TRUE(std::holds_alternative<Command>(all));
  EXPECT_EQ(std::get<Command>(all).mode, Mode::kAll);
  EXPECT_EQ(std::get<Command>(all).pid, -7);

  auto front = parse({"frontmost", "+12", "x"});
  ASSERT_TRUE(std::holds_alternative<Command>(front));
  EXPECT_EQ(std::get<Command>(front).mode, Mode::kFrontmost);
  EXPECT_EQ(std::get<Command>(front).pid, 12);

  // The cursor x and y come before the pid here.
  auto at = parse({"at-cursor", "-1280.5", "25", "99", "ignored"});
  ASSERT_TRUE(std::holds_alternative<Command>(at));
  const Command& c = std::get<Command>(at);
  EXPECT_EQ(c.mode, Mode::kAtCursor);
  EXPECT_EQ(c.x, -1280.5);
  EXPECT_EQ(c.y, 25.0);
  EXPECT_EQ(c.pid, 99);
}

}  // namespace
}  // namespace morvid::window_info
