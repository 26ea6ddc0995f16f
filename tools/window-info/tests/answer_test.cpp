// The three modes over handed-in window lists: qualification, exclusions, choice and lines.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "morvid/window_info/lister.hpp"

namespace morvid::window_info {
namespace {

// Windows built by `window` default to pid 100, so they are kept unless a test gives them this
// pid.
constexpr std::int32_t kCaller = 500;  // the pid passed on the command line

// Builds a description that passes every check: layer is the integer 0, pid and number are 64-bit
// integers, owner and name are strings, and bounds is a nested entry list of doubles keyed X, Y,
// Width and Height. Tests then alter one key with `with` or `without`.
Description window(std::int64_t number, std::string owner, std::string name, double x, double y,
                   double w, double h, std::int64_t pid = 100) {
  Description d;
  d.emplace_back(std::string(kCGWindowLayer), Value{std::int64_t{0}});
  d.emplace_back(std::string(kCGWindowOwnerPID), Value{pid});
  d.emplace_back(std::string(kCGWindowOwnerName), Value{std::move(owner)});
  d.emplace_back(
      std::string(kCGWindowBounds),
      Value{Entries{{"X", Value{x}}, {"Y", Value{y}}, {"Width", Value{w}}, {"Height", Value{h}}}});
  d.emplace_back(std::string(kCGWindowNumber), Value{number});
  d.emplace_back(std::string(kCGWindowName), Value{std::move(name)});
  return d;
}

// Replaces the value of the first entry whose key matches, keeping its position; a key not yet
// present is appended at the end.
Description with(Description d, std::string_view key, Value v) {
  for (auto& [k, value] : d) {
    if (k == key) {
      value = std::move(v);
      return d;
    }
  }
  d.emplace_back(std::string(key), std::move(v));
  return d;
}

// Removes every entry with that key, so a description holding it twice loses both.
Description without(Description d, std::string_view key) {
  std::erase_if(d, [&](const auto& e) { return e.first == key; });
  return d;
}

// Each helper builds a command with the given caller pid; the cursor coordinates are zero for the
// modes that do not read them.
std::string all(const WindowList& list, std::int32_t pid = kCaller) {
  return answer(Command{Mode::kAll, pid, 0, 0}, list);
}
std::string frontmost(const WindowList& list, std::int32_t pid = kCaller) {
  return answer(Command{Mode::kFrontmost, pid, 0, 0}, list);
}
std::string at_cursor(const WindowList& list, double x, double y, std::int32_t pid = kCaller) {
  return answer(Command{Mode::kAtCursor, pid, x, y}, list);
}

TEST(AllMode, PrintsEveryQualifyingWindowFrontToBack) {
  const WindowList list{window(7, "Finder", "Docs", 0, 25, 1440, 875),
                        window(9, "Mail", "", -1280.9, -0.5, 1280.9, 800.99)};
  // All mode writes number, owner, title, x, y, width and height joined by the 0x1f separator, one
  // line per window. Fractions are cut toward zero: -1280.9 gives -1280, -0.5 gives 0, 800.99
  // gives 800. An empty title leaves two separators side by side.
  EXPECT_EQ(all(list),
            "7\x1f"
            "Finder\x1f"
            "Docs\x1f"
            "0\x1f"
            "25\x1f"
            "1440\x1f"
            "875\n"
            "9\x1f"
            "Mail\x1f\x1f"
            "-1280\x1f"
            "0\x1f"
            "1280\x1f"
            "800\n");
  // With nothing to report, all mode prints no text at all, not even a newline.
  EXPECT_EQ(all({}), "");
}

TEST(AllMode, SkipsWindowsUnderTenByTenAfterTruncation) {
  // The size floor is inclusive and applies to the truncated values: 10 by 10 is kept, while 9.9
  // becomes 9 and drops the window.
  EXPECT_EQ(all({window(1, "A", "", 0, 0, 10, 10)}),
            "1\x1f"
            "A\x1f\x1f"
            "0\x1f"
            "0\x1f"
            "10\x1f"
            "10\n");
  EXPECT_EQ(all({window(1, "A", "", 0, 0, 9.9, 100)}), "");
  EXPECT_EQ(all({window(1, "A", "", 0, 0, 100, 9.99)}), "");
}

TEST(AllMode, TitlesArePrintedAsTheyAre) {
  const std::string title =
      "a\x1f"
      "b\nc\xF0\x9F\x98\x80";
  // Separators, newlines and multi-byte text inside a title are not escaped, so the output line
  // holds the title's bytes unchanged.
  EXPECT_EQ(all({window(3, "Ed", title, 1, 2, 30, 40)}),
            "3\x1f"
            "Ed\x1f" +
                title +
                "\x1f"
                "1\x1f"
                "2\x1f"
                "30\x1f"
                "40\n");
}

TEST(AllMode, CallerWindowsAreLeftOutAndPidZeroKeepsAll) {
  const WindowList list{window(1, "Self", "", 0, 0, 100, 100, kCaller),
                        window(2, "Other", "", 0, 0, 100, 100)};
  // Window 1 carries the caller's pid, so each mode skips it and reports window 2 instead.
  EXPECT_EQ(all(list),
            "2\x1f"
            "Other\x1f\x1f"
            "0\x1f"
            "0\x1f"
            "100\x1f"
            "100\n");
  // Frontmost lines order the fields as owner, title, rectangle "x,y,w,h", number; at-cursor lines
  // put the number first and end with the rectangle.
  EXPECT_EQ(frontmost(list),
            "Other\x1f\x1f"
            "0,0,100,100\x1f"
            "2\n");
  EXPECT_EQ(at_cursor(list, 5, 5),
            "2\x1f"
            "Other\x1f\x1f"
            "0,0,100,100\n");
  // No window belongs to process 0.
  EXPECT_EQ(all(list, 0),
            "1\x1f"
            "Self\x1f\x1f"
            "0\x1f"
            "0\x1f"
            "100\x1f"
            "100\n"
            "2\x1f"
            "Other\x1f\x1f"
            "0\x1f"
            "0\x1f"
            "100\x1f"
            "100\n");
}

// Owner names are matched exactly: "dock" and "Spotlight " differ only by case or a trailing space
// and are reported by all three modes.
TEST(Exclusions, EachModeHasItsOwnSet) {
  const struct {
    const char* owner;
    bool all, frontmost, at_cursor;  // reported?
  } cases[] = {
      {"Window Server", false, true, false},
      {"Dock", false, false, false},
      {"SystemUIServer", false, false, false},
      {"Window Manager", true, false, true},
      {"WindowManager", true, false, true},
      {"Control Center", false, false, false},
      {"Notification Center", false, false, false},
      {"Spotlight", true, false, false},
      {"Alfred", true, false, false},
      {"Raycast", true, false, false},
      {"dock", true, true, true},
      {"Spotlight ", true, true, true},
  };
  for (const auto& c : cases) {
    // At 200 by 200 with the cursor at (10,10), the window passes every size and position check,
    // so only the owner name decides.
    const WindowList list{window(1, c.owner, "", 0, 0, 200, 200)};
    EXPECT_EQ(!all(list).empty(), c.all) << c.owner;
    // Frontmost and at-cursor print a lone newline when no window is chosen, unlike all mode's
    // empty output.
    EXPECT_EQ(frontmost(list) != "\n", c.frontmost) << c.owner;
    EXPECT_EQ(at_cursor(list, 10, 10) != "\n", c.at_cursor) << c.owner;
  }
}

TEST(Qualification, KeysMustBePresentWithTheirTypes) {
  const Description good = window(4, "App", "T", 0, 0, 100, 100);
  // Layer must be the integer 0 itself; pid must be an integer that fits 32 bits, so 2^32 fails;
  // owner must be a string; bounds must be a nested entry list. A description failing any of these
  // is left out by all three modes.
  const Description skipped[] = {
      without(good, kCGWindowLayer),
      with(good, kCGWindowLayer, Value{std::int64_t{3}}),
      with(good, kCGWindowLayer, Value{0.0}),
      with(good, kCGWindowLayer, Value{std::string("0")}),
      without(good, kCGWindowOwnerPID),
      with(good, kCGWindowOwnerPID, Value{100.0}),
      with(good, kCGWindowOwnerPID, Value{std::int64_t{1} << 32}),
      with(good, kCGWindowOwnerPID, Value{std::string("100")}),
      without(good, kCGWindowOwnerName),
      with(good, kCGWindowOwnerName, Value{std::int64_t{1}}),
      without(good, kCGWindowBounds),
      with(good, kCGWindowBounds, Value{std::string("0,0,100,100")}),
  };
  for (const auto& d : skipped) {
    EXPECT_EQ(all({d}), "");
    EXPECT_EQ(frontmost({d}), "\n");
    EXPECT_EQ(at_cursor({d}, 1, 1), "\n");
  }
}

TEST(Qualification, NumberAndNameFallBackToDefaults) {
  const Description good = window(4, "App", "T", 0, 0, 100, 100);
  // Number and name are optional: a missing or non-integer number prints as 0, a missing or
  // non-string name as an empty title, and the window is still reported.
  EXPECT_EQ(frontmost({without(good, kCGWindowNumber)}),
            "App\x1fT\x1f"
            "0,0,100,100\x1f"
            "0\n");
  EXPECT_EQ(frontmost({with(good, kCGWindowNumber, Value{4.0})}),
            "App\x1fT\x1f"
            "0,0,100,100\x1f"
            "0\n");
  EXPECT_EQ(frontmost({without(good, kCGWindowName)}),
            "App\x1f\x1f"
            "0,0,100,100\x1f"
            "4\n");
  EXPECT_EQ(frontmost({with(good, kCGWindowName, Value{std::int64_t{5}})}),
            "App\x1f\x1f"
            "0,0,100,100\x1f"
            "4\n");
}

TEST(Qualification, BoundsTakeIntegersAndMissingEntriesAreZero) {
  // Integer entries in bounds are read like doubles, and the absent X and Y print as 0.
  const Description ints =
      with(window(4, "App", "", 0, 0, 1, 1), kCGWindowBounds,
           Value{Entries{{"Width", Value{std::int64_t{60}}}, {"Height", Value{std::int64_t{70}}}}});
  EXPECT_EQ(all({ints}),
            "4\x1f"
            "App\x1f\x1f"
            "0\x1f"
            "0\x1f"
            "60\x1f"
            "70\n");
  EXPECT_EQ(frontmost({ints}),
            "App\x1f\x1f"
            "0,0,60,70\x1f"
            "4\n");
  // Without Height the height is 0, which fails the 10 by 10 floor, so both modes skip the window.
  const Description no_height = with(ints, kCGWindowBounds, Value{Entries{{"Width", Value{60.0}}}});
  EXPECT_EQ(all({no_height}), "");
  EXPECT_EQ(frontmost({no_height}), "\n");
}

TEST(Qualification, BoundsThatCannotBeIntegersSkipTheWindow) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Description behind = window(2, "Behind", "", 0, 0, 100, 100);
  // Infinity, NaN, 1e300 and -9.3e18 (below the smallest 64-bit integer, about -9.22e18) cannot
  // become 64-bit integers, so that window is skipped while the walk goes on to the one behind it.
  for (const Description& odd :
       {window(1, "Odd", "", inf, 0, 100, 100), window(1, "Odd", "", 0, nan, 100, 100),
        window(1, "Odd", "", 0, 0, 1e300, 100), window(1, "Odd", "", -9.3e18, 0, 100, 100),
        window(1, "Odd", "", 0, 0, 100, inf)}) {
    EXPECT_EQ(all({odd, behind}),
              "2\x1f"
              "Behind\x1f\x1f"
              "0\x1f"
              "0\x1f"
              "100\x1f"
              "100\n");
    EXPECT_EQ(frontmost({odd, behind}),
              "Behind\x1f\x1f"
              "0,0,100,100\x1f"
              "2\n");
  }
  // The largest values that do convert.
  EXPECT_EQ(all({window(1, "Big", "", -9223372036854775808.0, 0, 9.2e18, 10)}),
            "1\x1f"
            "Big\x1f\x1f"
            "-9223372036854775808\x1f"
            "0\x1f"
            "9200000000000000000\x1f"
            "10\n");
}

TEST(FrontmostMode, FirstWindowOfAtLeastFiftyByFiftyWins) {
  // Frontmost needs both truncated sides to be at least 50: 49.9 and 49.99 both become 49, so
  // "Exact" at 50 by 50 wins although the larger "Bigger" follows it.
  const WindowList list{
      window(1, "Narrow", "", 0, 0, 49.9, 500), window(2, "Short", "", 0, 0, 500, 49.99),
      window(3, "Exact", "", 5, 6, 50, 50), window(4, "Bigger", "", 0, 0, 3000, 3000)};
  EXPECT_EQ(frontmost(list),
            "Exact\x1f\x1f"
            "5,6,50,50\x1f"
            "3\n");
  // When no window is large enough, or the list is empty, frontmost prints just a newline.
  EXPECT_EQ(frontmost({list[0], list[1]}), "\n");
  EXPECT_EQ(frontmost({}), "\n");
}

TEST(FrontmostMode, RectangleKeepsNegativeCoordinates) {
  EXPECT_EQ(frontmost({window(8, "Term", "sh", -1280, 0, 1280, 800)}),
            "Term\x1fsh\x1f-1280,0,1280,800\x1f"
            "8\n");
}

TEST(AtCursorMode, EdgesAreInclusive) {
  const WindowList list{window(1, "Front", "f", 100, 100, 200, 100),
                        window(2, "Back", "b", 0, 0, 1000, 1000)};
  const std::string front =
      "1\x1f"
      "Front\x1f"
      "f\x1f"
      "100,100,200,100\n";
  const std::string back =
      "2\x1f"
      "Back\x1f"
      "b\x1f"
      "0,0,1000,1000\n";
  // Both edges count as inside: the front window spans x 100 to 300 and y 100 to 200, so 300 and
  // 200 still hit it, while 300.01 or 200.01 fall through to the window behind.
  EXPECT_EQ(at_cursor(list, 100, 100), front);
  EXPECT_EQ(at_cursor(list, 300, 200), front);
  EXPECT_EQ(at_cursor(list, 300.01, 200), back);
  EXPECT_EQ(at_cursor(list, 300, 200.01), back);
  EXPECT_EQ(at_cursor(list, 99.99, 150), back);
  EXPECT_EQ(at_cursor(list, 1000.01, 5), "\n");
  // A NaN coordinate compares false against every edge, so no window contains it.
  EXPECT_EQ(at_cursor(list, std::nan(""), 5), "\n");
}

TEST(AtCursorMode, SmallWindowsAreNeverChosen) {
  const WindowList list{window(1, "Tip", "", 0, 0, 49, 49), window(2, "Big", "", 0, 0, 60, 60)};
  // At-cursor uses the same 50 by 50 floor as frontmost: "Tip" contains (10,10) but is 49 by 49,
  // so "Big" behind it is chosen.
  EXPECT_EQ(at_cursor(list, 10, 10),
            "2\x1f"
            "Big\x1f\x1f"
            "0,0,60,60\n");
}

}  // namespace
}  // namespace morvid::window_info
