/*
 * Checks the localDay rule, which turns a UTC timestamp text and an offset in minutes into a local
 * day text, or refuses with a skip code. day() flattens each result to a string. That string is
 * compared against oracle cases from the runtime's date arithmetic, a hand table of formats,
 * calendar edges, ranges and offsets, and arguments of every JSON type. The offset is subtracted
 * from UTC: 2024-03-01T02:30Z at 300 minutes becomes 21:30 on 2024-02-29.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "morvid/rules/call.hpp"
#include "oracle.hpp"
#include "test_util.hpp"
#include "saving/versions.hpp"

namespace morvid {
namespace {

using testing::J;
using testing::show;
using testing::U;

// Turns a call into one comparable string: the day text on success, otherwise "skip:" or "error:"
// followed by the refusal code, so a test can tell a deliberate skip from an error.
std::string day(const JsVal& text, const JsVal& offset) {
  Result<JsVal> r = call("localDay", {text, offset});
  if (!r.ok()) return (r.refusal().is_skip() ? "skip:" : "error:") + r.refusal().code();
  return to_utf8(r.value().as_string());
}

// Wraps the text and the offset as a string and a number for the table.
std::string day(std::string_view text, double offset) {
  return day(JsVal::string(U(text)), JsVal::number(offset));
}

TEST(LocalDay, AgreesWithTheRuntimesDateArithmetic) {
  int checked = 0, days = 0;
  for (const JsVal& c : testing::oracle_cases("local-day-cases")) {
    const JsVal& text = get(c, "text");
    const JsVal& offset = get(c, "offset");
    const JsVal& want = get(c, "want");
    // An oracle case expects either a day text or a skip with a named refusal, never the error
    // form.
    const std::string expected = want.is_string()
                                     ? to_utf8(want.as_string())
                                     : "skip:" + to_utf8(get(c, "refusal").as_string());
    EXPECT_EQ(day(text, offset), expected) << show(text) << " at " << show(offset);
    days += want.is_string();
    ++checked;
  }
  // Guards that the oracle cases actually loaded: more than 5000 cases, more than 1000 of them
  // producing a day, so an empty or mostly refused list cannot pass.
  EXPECT_GT(checked, 5000);
  EXPECT_GT(days, 1000);
}

TEST(LocalDay, ShapesRangesAndOffsets) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // The offset is in minutes, subtracted from UTC. 1000-01-01T00:30Z at 60 falls to
  // 0999-12-31T23:30 and is refused as out of range, while at 30 it lands on midnight and stays
  // 1000-01-01. 525600 minutes is a year, so the last row moves by 7000 years.
  struct Case {
    const char* text;
    double offset;
    const char* want;
  } cases[] = {
      {"2024-03-01T02:30:00Z", 300, "2024-02-29"},
      {"2024-03-01T02:30:00Z", -60, "2024-03-01"},
      {"2024-02-30", 0, "2024-02-30"},  // already a day: returned as it is, no range check
      {"0000-99-99", NAN, "0000-99-99"},
      {"2024-02-30T00:00:00Z", 0, "skip:date-edge"},
      {"2023-02-29T00:00:00Z", 0, "skip:date-edge"},
      {"2000-02-29T12:00:00Z", 0, "2000-02-29"},
      {"2100-02-29T12:00:00Z", 0, "skip:date-edge"},
      {"2024-04-31T00:00:00Z", 0, "skip:date-edge"},
      {"2024-00-10T00:00:00Z", 0, "skip:date-edge"},
      {"2024-13-10T00:00:00Z", 0, "skip:date-edge"},
      {"2024-01-00T00:00:00Z", 0, "skip:date-edge"},
      {"2024-01-01T24:00:00Z", 0, "skip:date-edge"},
      {"2024-01-01T23:60:00Z", 0, "skip:date-edge"},
      {"2024-01-01T23:59:60Z", 0, "skip:date-edge"},
      {"2024-01-01T23:59:59.999Z", 0, "2024-01-01"},
      {"2024-01-01 00:00:00Z", 0, "skip:date-format"},
      {"2024-01-01T00:00:00", 0, "skip:date-format"},
      {"2024-01-01T00:00:00.5Z", 0, "skip:date-format"},
      {"2024-01-01T00:00:00+00:00", 0, "skip:date-format"},
      {"2024-1-01", 0, "skip:date-format"},
      {"+02024-01-01T00:00:00Z", 0, "skip:date-format"},
      {"2024-01-01t00:00:00z", 0, "skip:date-format"},
      {"2024-01-01T00:00:00Z ", 0, "skip:date-format"},
      {"2024-01-01T00:00:00.000", 0, "skip:date-format"},
      {"2024/01/01", 0, "skip:date-format"},
      {"\xd9\xa2\xd9\xa0\xd9\xa2\xd9\xa4-01-01", 0, "skip:date-format"},  // Arabic-Indic digits
      {"2024-01-01T00:00:00Z", NAN, "skip:date-offset"},
      {"2024-01-01T00:00:00Z", kInf, "skip:date-offset"},
      {"2024-02-30T00:00:00Z", NAN, "skip:date-edge"},  // ranges are checked before the offset
      {"1000-01-01T00:30:00Z", 60, "skip:date-range"},
      {"1000-01-01T00:30:00Z", 30, "1000-01-01"},
      {"9999-12-31T23:30:00Z", -29, "9999-12-31"},
      {"9999-12-31T23:30:00Z", -30, "skip:date-range"},
      {"0999-12-31T23:00:00Z", -60, "1000-01-01"},  // a year outside the range is fine as input
      {"0000-01-01T00:00:00Z", 0, "skip:date-range"},
      {"2024-12-31T23:00:00Z", -60, "2025-01-01"},
      {"2025-01-01T00:59:59.999Z", 60, "2024-12-31"},
      {"1970-01-01T00:00:00Z", 1e-9, "1969-12-31"},  // floor, not truncation, below the epoch
      {"1970-01-01T00:00:00Z", -1e-9, "1970-01-01"},
      {"2024-06-15T12:00:00Z", 1e300, "skip:date-range"},
      {"2024-06-15T12:00:00Z", -1.7976931348623157e308, "skip:date-range"},
      {"2024-06-15T12:00:00Z", 525600 * 7000.0, "skip:date-range"},
  };
  for (const Case& c : cases) EXPECT_EQ(day(c.text, c.offset), c.want) << c.text << " " << c.offset;
}

// Undefined, null and the empty text give an empty result whatever the offset, even the text
// offset "x". Any other non-text value is a date-value skip. Any offset that is not a Number,
// including the numeric text "60" and undefined, is a date-offset skip.
TEST(LocalDay, ValuesOfEveryType) {
  const JsVal zero = JsVal::number(0);
  EXPECT_EQ(day(JsVal(), zero), "");
  EXPECT_EQ(day(JsVal::null(), JsVal::ascii("x")), "");
  EXPECT_EQ(day(JsVal::ascii(""), JsVal()), "");
  for (const char* v : {"5", "true", "false", "0", "[]", "{}", R"(["2024-01-01"])"})
    EXPECT_EQ(day(J(v), zero), "skip:date-value") << v;
  for (const char* off : {R"("60")", "null", "true", "[]", "{}"})
    EXPECT_EQ(day(J(R"("2024-01-01T00:00:00Z")"), J(off)), "skip:date-offset") << off;
  EXPECT_EQ(day(J(R"("2024-01-01T00:00:00Z")"), JsVal()), "skip:date-offset");
  // A lone surrogate is just another non-digit.
  EXPECT_EQ(day(JsVal::string(Units(u"2024-01-0\xD800")), zero), "skip:date-format");
}

}  // namespace
}  // namespace morvid
