// The text and number routines against the host runtime's own answers on seeded inputs
// (tests/oracle/js-cases.js and num-cases.js write them at build time).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "value/js.hpp"
#include "oracle.hpp"

namespace morvid {
namespace {

// Units as hexadecimal, so that a failure shows exactly which units differ.
std::string hex_units(UnitsView s) {
  std::string out;
  char buf[8];
  // At most 80 units are printed, each as four hex digits and a space, and longer texts end with
  // "..."; the 8-byte buffer fits one such group and its terminator.
  for (std::size_t i = 0; i < s.size() && i < 80; ++i) {
    std::snprintf(buf, sizeof buf, "%04x ", static_cast<unsigned>(s[i]));
    out += buf;
  }
  if (s.size() > 80) out += "...";
  return out;
}

// Reads lowercase hex digit text into a 64-bit pattern without checking, to turn a case's bit text
// into a double or compare bits.
std::uint64_t hex_bits(const Units& s) {
  std::uint64_t v = 0;
  for (char16_t u : s) v = v * 16 + static_cast<std::uint64_t>(u <= '9' ? u - '0' : u - 'a' + 10);
  return v;
}

const std::vector<JsVal>& text_cases() {
  // Loaded once on first use and shared by every test that reads the same case file.
  static const std::vector<JsVal> all = testing::oracle_cases("js-cases");
  return all;
}

const std::vector<JsVal>& number_cases() {
  static const std::vector<JsVal> all = testing::oracle_cases("num-cases");
  return all;
}

// Stops the flood after a few failures of one kind; the count says how many there were.
struct Misses {
  int count = 0;
  // Counts every miss but allows a report only for the first 10.
  bool report() { return ++count <= 10; }
};

TEST(JsOracle, TextsAgreeWithTheRuntime) {
  Misses lower, trimmed, collapsed, quoted, items;
  int texts = 0;
  for (const JsVal& c : text_cases()) {
    const Units* s = get(c, "s").if_string();
    // Cases without a string s are skipped and not counted.
    if (!s) continue;
    ++texts;
    const Units got_lower = to_lower(*s);
    if (got_lower != get(c, "lower").as_string() && lower.report())
      ADD_FAILURE() << "toLowerCase of " << hex_units(*s) << "\n  got  " << hex_units(got_lower)
                    << "\n  want " << hex_units(get(c, "lower").as_string());
    std::string got_json;
    json_quote(*s, got_json);
    if (got_json != to_utf8(get(c, "json").as_string()) && quoted.report())
      ADD_FAILURE() << "JSON.stringify of " << hex_units(*s) << "\n  got  " << got_json;
    if (const Units* want = get(c, "trim").if_string()) {
      const UnitsView got = trim(*s);
      // Besides matching the runtime's text, trim must return a view inside the input rather than
      // separate storage.
      const bool inside =
          got.data() >= s->data() && got.data() + got.size() <= s->data() + s->size();
      if ((got != *want || !inside) && trimmed.report())
        ADD_FAILURE() << "trim of " << hex_units(*s) << "\n  got  " << hex_units(got);
    }
    if (const Units* want = get(c, "collapse").if_string()) {
      const Units got = collapse_ws(*s);
      if (got != *want && collapsed.report())
        ADD_FAILURE() << "replace(/\\s+/g) of " << hex_units(*s) << "\n  got  " << hex_units(got);
    }
    // Each code point must encode back to the runtime's item with as many units as its width.
    // code_point_at at the running offset must also report the same code point, width and lone
    // flag.
    if (const Array* want = get(c, "cps").if_array()) {
      const std::vector<CodePoint> got = code_points(*s);
      bool same = got.size() == want->size();
      std::size_t pos = 0;
      for (std::size_t i = 0; same && i < got.size(); ++i) {
        Units one;
        push_cp(got[i], one);
        const CodePoint at = code_point_at(*s, pos);
        same = one == (*want)[i].as_string() && one.size() == got[i].width && at.cp == got[i].cp &&
               at.width == got[i].width && at.lone == got[i].lone;
        pos += got[i].width;
      }
      if (!same && items.report()) ADD_FAILURE() << "[...s] of " << hex_units(*s);
    }
  }
  EXPECT_EQ(lower.count, 0) << "toLowerCase differences";
  EXPECT_EQ(quoted.count, 0) << "JSON.stringify differences";
  EXPECT_EQ(trimmed.count, 0) << "trim differences";
  EXPECT_EQ(collapsed.count, 0) << "whitespace-collapse differences";
  EXPECT_EQ(items.count, 0) << "code point differences";
  // A minimum case count keeps the test from passing when few or no cases were read.
  EXPECT_GT(texts, 2500);
}

TEST(JsOracle, NumbersAgreeWithString) {
  Misses misses;
  int numbers = 0;
  for (const JsVal& c : number_cases()) {
    const Units* bits = get(c, "num").if_string();
    if (!bits) continue;
    ++numbers;
    // The case stores the input's bits as hex, so the double is rebuilt bit for bit, including -0.
    const double x = std::bit_cast<double>(hex_bits(*bits));
    const std::string want = to_utf8(get(c, "str").as_string());
    const std::string got = num_to_string(x);
    if (got != want && misses.report())
      ADD_FAILURE() << "String(" << to_utf8(*bits) << "): got " << got << ", want " << want;
    // num_to_units must give the same text as the runtime, and it draws on the same miss budget.
    if (num_to_units(x) != get(c, "str").as_string() && misses.report())
      ADD_FAILURE() << "num_to_units(" << to_utf8(*bits) << ") differs from num_to_string";
  }
  EXPECT_EQ(misses.count, 0) << "String(number) differences";
  EXPECT_GT(numbers, 5000);
}

TEST(JsOracle, DecimalLiteralsAgreeWithNumber) {
  Misses misses;
  int literals = 0;
  for (const JsVal& c : number_cases()) {
    const Units* text = get(c, "digits").if_string();
    if (!text) continue;
    ++literals;
    const Units& want = get(c, "bits").as_string();
    const double got = parse_int_digits(*text);
    // A want of "nan" accepts any NaN; otherwise the bits must match exactly, so 0 and -0 differ.
    const bool same = equals_ascii(want, "nan")
                          ? std::isnan(got)
                          : std::bit_cast<std::uint64_t>(got) == hex_bits(want);
    if (!same && misses.report())
      ADD_FAILURE() << "Number(" << to_utf8(text->substr(0, 80)) << "): got " << num_to_string(got)
                    << ", want bits " << to_utf8(want);
  }
  EXPECT_EQ(misses.count, 0) << "Number(text) differences";
  EXPECT_GT(literals, 1500);
}

}  // namespace
}  // namespace morvid
