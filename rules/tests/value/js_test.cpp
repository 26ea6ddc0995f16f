// The text and number routines on the cases that pin their contracts down; the bulk agreement
// with the runtime is in js_oracle_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "value/js.hpp"
#include "value/unicode_tables.hpp"

namespace morvid {
namespace {

template <std::size_t N>
void expect_sorted_disjoint(const std::array<unicode::Range, N>& table, const char* name) {
  for (std::size_t i = 0; i < N; ++i) {
    EXPECT_LE(table[i].first, table[i].last) << name << " range " << i;
    if (i > 0) {
      EXPECT_LT(table[i - 1].last + 1, table[i].first) << name << " range " << i;
    }
  }
}

TEST(UnicodeTables, AreSortedAndHoldTheExpectedData) {
  expect_sorted_disjoint(unicode::kWhiteSpace, "WhiteSpace");
  expect_sorted_disjoint(unicode::kCased, "Cased");
  expect_sorted_disjoint(unicode::kCaseIgnorable, "Case_Ignorable");
  EXPECT_EQ(unicode::kWhiteSpace.size(), 10u);

  const auto& lower = unicode::kLower;
  ASSERT_EQ(lower.size(), 1488u);
  EXPECT_EQ(lower.front().cp, U'\u0041');
  EXPECT_EQ(lower.back().cp, U'\U0001E921');
  for (std::size_t i = 1; i < lower.size(); ++i) EXPECT_LT(lower[i - 1].cp, lower[i].cp);
  // Only U+0130 lowers to two code points; other two-unit results are one astral code point.
  for (const auto& m : lower) {
    ASSERT_TRUE(m.len == 1 || m.len == 2);
    const bool pair =
        m.len == 2 && (m.units[0] & 0xFC00) == 0xD800 && (m.units[1] & 0xFC00) == 0xDC00;
    if (m.len == 2 && !pair) {
      EXPECT_EQ(m.cp, U'\u0130');
      EXPECT_EQ(m.units[0], u'i');
      EXPECT_EQ(m.units[1], u'\u0307');
    }
  }
}

struct TextCase {
  Units in;
  Units out;
};

TEST(ToLower, FinalSigmaDottedIAndSurrogates) {
  const TextCase cases[] = {
      {u"ΟΔΟΣ", u"οδος"},            // final at the end
      {u"Σ", u"σ"},                  // alone: nothing cased before it
      {u"ΑΣ.", u"ας."},              // before a case-ignorable full stop, then the end
      {u"ΑΣ.Β", u"ασ.β"},            // ... but a cased letter follows the full stop
      {u"ΑΣΑ", u"ασα"},              // medial
      {u"Α'\u0301Σ", u"α'\u0301ς"},  // ignorables skipped backwards
      {u"1Σ", u"1σ"},                // a digit is not cased
      {u"Α\u0345Σ", u"α\u0345ς"},    // U+0345 is cased and ignorable: skipped
      {u"\u0345Σ", u"\u0345σ"},      // ... so nothing cased precedes this sigma
      {u"ΑΣ\u0345", u"ας\u0345"},    // ... and skipped forwards
      {u"Α\xD800Σ", u"α\xD800σ"},    // a lone surrogate before: not cased
      {u"ΑΣ\xDC00", u"ας\xDC00"},    // a lone surrogate after: not cased, so final
      {u"𐐀Σ", u"𐐨ς"},                // an astral cased letter before
      {u"İ", u"i\u0307"},            // the one mapping to two code points
      {u"Iİi", u"ii\u0307i"},
      {u"\xD800", u"\xD800"},  // lone surrogates pass through
      {u"\xDE00\xD83D", u"\xDE00\xD83D"},
      {u"ÀÉ 𐐀 Ⱥ \u212A \u2126", u"àé 𐐨 ⱥ k ω"},  // Latin-1, astral, wider code point, signs
      {u"ABC xyz 123", u"abc xyz 123"},
      {u"", u""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(to_lower(c.in), c.out) << to_utf8(c.in);
}

TEST(ToLower, LongInputsAcrossTheAsciiBlocks) {
  // Non-ASCII at every offset of the ASCII block scan, and a sigma context that spans blocks.
  for (std::size_t at = 0; at < 40; ++at) {
    Units in(40, u'Q');
    in[at] = u'Σ';
    Units want(40, u'q');
    want[at] = at == 0 ? u'σ' : at == 39 ? u'ς' : u'σ';
    EXPECT_EQ(to_lower(in), want) << at;
  }
  Units in = u"A" + Units(100000, u'\'') + u"Σ" + Units(100000, u'\u0301');
  const Units out = to_lower(in);
  ASSERT_EQ(out.size(), in.size());
  EXPECT_EQ(out[100001], u'ς');
  // Many dotted capitals: the output grows past its first allocation.
  const Units dotted(5000, u'\u0130');
  const Units lowered = to_lower(dotted);
  ASSERT_EQ(lowered.size(), 10000u);
  EXPECT_EQ(lowered.substr(9998), u"i\u0307");
}

TEST(JsonQuote, EscapesAsJsonStringify) {
  struct Case {
    Units in;
    std::string out;
  };
  const Case cases[] = {
      {u"", "\"\""},
      {u"a\"b\\c/d", "\"a\\\"b\\\\c/d\""},
      {u"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {Units(u"\0\x01\x0b\x1f", 4), "\"\\u0000\\u0001\\u000b\\u001f\""},
      {u"\x7f\u2028\u2029", "\"\x7f\xe2\x80\xa8\xe2\x80\xa9\""},
      {u"\xD83D\xDE00", "\"\xf0\x9f\x98\x80\""},
      {u"\xD83D", "\"\\ud83d\""},
      {u"\xDE00\xD83D", "\"\\ude00\\ud83d\""},
      {u"\xD800\xD800\xDC00", "\"\\ud800\xf0\x90\x80\x80\""},
      {u"é߿ࠀ\uFFFF", "\"\xc3\xa9\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\""},
  };
  for (const Case& c : cases) {
    std::string out = "kept:";
    json_quote(c.in, out);
    EXPECT_EQ(out, "kept:" + c.out);
  }
}

TEST(NumToString, FollowsNumberToString) {
  struct Case {
    double in;
    const char* out;
  };
  const Case cases[] = {
      {0.1, "0.1"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {0.000001, "0.000001"},
      {0.0000012, "0.0000012"},
      {100, "100"},
      {1e21, "1e+21"},
      {1e20, "100000000000000000000"},
      {123456789012345680000.0, "123456789012345680000"},
      {-0.0, "0"},
      {0.0, "0"},
      {-1.5, "-1.5"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {9007199254740993.0, "9007199254740992"},
      {123.456, "123.456"},
      {0.1 + 0.2, "0.30000000000000004"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(num_to_string(c.in), c.out);
    EXPECT_EQ(num_to_units(c.in), ascii_units(c.out));
  }
}

TEST(Trim, IsAViewWithoutWhiteSpaceAtTheEnds) {
  const Units s = u"\uFEFF\u3000 \t x \u0085\u200B y\u00A0\u2029\n";
  const UnitsView t = trim(s);
  EXPECT_EQ(t, u"x \u0085\u200B y");
  EXPECT_EQ(t.data(), s.data() + 5);
  EXPECT_EQ(trim(u" \u2000\u200A "), u"");
  EXPECT_EQ(trim(u"\u0085\u200B"), u"\u0085\u200B");
  EXPECT_EQ(trim(u""), u"");
}

TEST(CollapseWs, ReplacesEveryRunByOneSpace) {
  EXPECT_EQ(collapse_ws(u" a \t\n b "), u" a b ");
  EXPECT_EQ(collapse_ws(u"\u3000\uFEFFx\u0085\u200By\u2028"), u" x\u0085\u200By ");
  EXPECT_EQ(collapse_ws(u"none"), u"none");
  EXPECT_EQ(collapse_ws(u""), u"");
}

TEST(IsWs, MatchesTheTenRanges) {
  int count = 0;
  for (char32_t u = 0; u <= 0xFFFF; ++u) count += is_ws(static_cast<char16_t>(u));
  EXPECT_EQ(count, 25);
  EXPECT_TRUE(is_ws(u'\v'));
  EXPECT_TRUE(is_ws(u'\u202F'));
  EXPECT_FALSE(is_ws(u'\u0085'));
  EXPECT_FALSE(is_ws(u'\u200B'));
  EXPECT_FALSE(is_ws(u'\u180E'));
}

TEST(CodePoints, IterateAsForOf) {
  const Units s = u"a\xD83D\xDE00\xDE00\xD83Dé";
  const std::vector<CodePoint> items = code_points(s);
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].cp, U'a');
  EXPECT_EQ(items[1].cp, U'\U0001F600');
  EXPECT_EQ(items[1].width, 2);
  EXPECT_FALSE(items[1].lone);
  EXPECT_EQ(items[2].cp, 0xDE00u);
  EXPECT_TRUE(items[2].lone);
  EXPECT_TRUE(items[3].lone);  // a high surrogate followed by a non-surrogate
  EXPECT_EQ(items[4].cp, U'é');

  // In the middle of a pair the low half stands alone; past the end there is nothing.
  EXPECT_TRUE(code_point_at(s, 2).lone);
  EXPECT_EQ(code_point_at(s, 2).cp, 0xDE00u);
  EXPECT_EQ(code_point_at(s, s.size()).width, 0);
  EXPECT_EQ(code_point_at(s, 1000).width, 0);

  Units back;
  for (const CodePoint& c : items) push_cp(c, back);
  EXPECT_EQ(back, s);
}

TEST(PushCp, WritesUnitsAndRefusesNonCodePoints) {
  Units out;
  push_cp(U'A', out);
  push_cp(U'\U0010FFFF', out);
  push_cp(char32_t{0xD800}, out);
  push_cp(char32_t{0x110000}, out);
  EXPECT_EQ(out, u"A\xDBFF\xDFFF\xD800\uFFFD");
}

TEST(CaseProperties, LoneSurrogatesAreNeither) {
  EXPECT_TRUE(cased({U'A', 1, false}));
  EXPECT_TRUE(cased({U'\u0345', 1, false}));
  EXPECT_TRUE(case_ignorable({U'\u0345', 1, false}));
  EXPECT_TRUE(case_ignorable({U'\'', 1, false}));
  EXPECT_TRUE(case_ignorable({U'\U000E0001', 2, false}));
  EXPECT_FALSE(cased({U'1', 1, false}));
  EXPECT_TRUE(cased({U'\U0001D400', 2, false}));
  EXPECT_FALSE(cased({0xD801, 1, true}));
  EXPECT_FALSE(case_ignorable({0xDC00, 1, true}));
}

TEST(StartsWithAt, ComparesUnitsFromThePosition) {
  const Units s = u"Hello, World";
  EXPECT_TRUE(starts_with_at(s, 7, UnitsView(u"World")));
  EXPECT_TRUE(starts_with_at(s, 7, std::string_view("World")));
  EXPECT_FALSE(starts_with_at(s, 7, std::string_view("world")));
  EXPECT_FALSE(starts_with_at(s, 8, std::string_view("World")));
  EXPECT_TRUE(starts_with_at(s, 12, std::string_view("")));
  EXPECT_TRUE(starts_with_at(s, 99, UnitsView(u"")));  // the position is clamped, as in JS
  EXPECT_FALSE(starts_with_at(s, 99, std::string_view("d")));

  EXPECT_TRUE(starts_with_at_ci(s, 7, "wORLD"));
  EXPECT_TRUE(starts_with_at_ci(s, 0, "hello,"));
  EXPECT_FALSE(starts_with_at_ci(s, 0, "hello, world!"));
  EXPECT_FALSE(starts_with_at_ci(s, 99, "x"));
  // Only ASCII letters fold: the Kelvin sign does not match "k", and "[" is not "{".
  EXPECT_FALSE(starts_with_at_ci(u"\u212Aey", 0, "key"));
  EXPECT_FALSE(starts_with_at_ci(u"[", 0, "{"));
  EXPECT_FALSE(starts_with_at_ci(u"\u0149", 0, "I"));  // 0x149 would fold to 'i' if truncated
}

TEST(ParseIntDigits, ReadsDecimalTextAndRefusesTheRest) {
  EXPECT_EQ(parse_int_digits(u"0"), 0.0);
  EXPECT_EQ(parse_int_digits(u"007"), 7.0);
  EXPECT_EQ(parse_int_digits(u"9007199254740993"), 9007199254740992.0);
  EXPECT_EQ(parse_int_digits(u"9007199254740995"), 9007199254740996.0);
  EXPECT_EQ(parse_int_digits(u"1.5"), 1.5);
  EXPECT_EQ(parse_int_digits(u"1e400"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(parse_int_digits(Units(400, u'9')), std::numeric_limits<double>::infinity());
  EXPECT_EQ(parse_int_digits(u"1e-400"), 0.0);
  EXPECT_FALSE(std::signbit(parse_int_digits(u"1e-400")));
  // Units that would read as digits if cut to a byte, and texts outside plain decimal digits.
  for (const char16_t* bad : {u"", u"\u0131", u"\uFF11", u"+1", u"-1", u" 1", u"1 ", u"0x10",
                              u"Infinity", u"1e", u"1e+", u".", u"1_0", u"e5", u"1.2.3"})
    EXPECT_TRUE(std::isnan(parse_int_digits(bad))) << to_utf8(bad);
}

}  // namespace
}  // namespace morvid
