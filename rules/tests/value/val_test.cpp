/*
 * Tests the basics of JsVal. get returns the first entry with a key, or the shared UNDEF. truthy
 * follows JavaScript. operator== compares structure and entry order with IEEE number equality.
 * deep_equal is checked under each number rule and undefined-entry rule. UTF-8 conversion is
 * checked in both directions, with lone surrogates and bad bytes becoming U+FFFD.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "morvid/rules/val.hpp"
#include "test_util.hpp"
#include "value/deep_equal.hpp"

namespace morvid {
namespace {

using testing::J;

TEST(JsVal, GetFindsFirstMatchingKeyAndUndefOtherwise) {
  JsVal o = obj({{"a", JsVal::number(1)}, {"a", JsVal::number(2)}});
  EXPECT_EQ(get(o, "a").as_number(), 1);
  // Comparing addresses shows that a miss returns the one shared UNDEF, never a fresh temporary.
  // Non-objects always miss.
  EXPECT_EQ(&get(o, "b"), &UNDEF);
  for (const JsVal& v : {J("[1]"), J("\"a\""), J("3"), JsVal()}) EXPECT_EQ(&get(v, "a"), &UNDEF);
}

TEST(JsVal, TruthinessFollowsJavaScript) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    JsVal v;
    bool want;
  } cases[] = {
      {JsVal(), false},
      {JsVal::null(), false},
      {JsVal::boolean(false), false},
      {JsVal::boolean(true), true},
      {JsVal::number(0), false},
      {JsVal::number(-0.0), false},
      {JsVal::number(nan), false},
      {JsVal::number(-1), true},
      {JsVal::string(Units()), false},
      {JsVal::string(Units(1, u'\0')), true},
      {JsVal::array(), true},
      {JsVal::object(), true},
  };
  for (const Case& c : cases) EXPECT_EQ(truthy(c.v), c.want) << testing::show(c.v);
}

TEST(JsVal, EqualityIsStructuralAndOrdered) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(JsVal() == JsVal::null());
  EXPECT_FALSE(JsVal::number(1) == JsVal::ascii("1"));
  EXPECT_FALSE(JsVal::array() == JsVal::object());
  // operator== uses IEEE comparison, so NaN is unequal to itself and 0 equals -0. Object entries
  // compare in order.
  EXPECT_FALSE(JsVal::number(nan) == JsVal::number(nan));
  EXPECT_TRUE(JsVal::number(0.0) == JsVal::number(-0.0));
  EXPECT_FALSE(J(R"({"a":1,"b":2})") == J(R"({"b":2,"a":1})"));
  EXPECT_TRUE(J(R"({"a":[1,{"x":null}]})") == J(R"({"a":[1,{"x":null}]})"));
  EXPECT_FALSE(J("[1,2]") == J("[1,2,3]"));
}

// The three number rules and the two entry rules of the one deep walk, nested inside an array
// and an object so that the walk is seen to carry them down.
TEST(DeepEqual, NumbersAndUndefinedEntriesCompareAsAsked) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Wraps the value two levels down, inside an object inside an array.
  auto nested = [](JsVal v) { return JsVal::array({obj({{"k", std::move(v)}})}); };
  JsVal with_undefined = J(R"({"a":1})");
  with_undefined.as_object().push_back({ascii_units("u"), JsVal()});
  struct Case {
    JsVal x, y;
    // The four flags are the results expected for Ieee, NanSame and Bits with Kept entries, then
    // for NanSame with Absent.
    bool ieee, nan_same, bits, absent;  // Kept entries for the first three
  };
  // Under Absent an undefined entry counts as missing and objects match regardless of key order.
  // Under Kept both matter. A null entry is never treated as missing, and array order always
  // matters.
  const Case cases[] = {
      {nested(JsVal::number(nan)), nested(JsVal::number(nan)), false, true, true, true},
      {nested(JsVal::number(0.0)), nested(JsVal::number(-0.0)), true, true, false, true},
      {nested(JsVal::number(1.5)), nested(JsVal::number(1.5)), true, true, true, true},
      {nested(JsVal()), nested(JsVal()), true, true, true, true},
      {with_undefined, J(R"({"a":1})"), false, false, false, true},
      {J(R"({"a":1,"b":2})"), J(R"({"b":2,"a":1})"), false, false, false, true},
      {J(R"({"a":1})"), J(R"({"a":1,"b":null})"), false, false, false, false},
      {J("[1,2]"), J("[2,1]"), false, false, false, false},
  };
  for (const Case& c : cases) {
    const std::string shown = testing::show(c.x) + " vs " + testing::show(c.y);
    EXPECT_EQ(deep_equal(c.x, c.y, {NumberEquality::Ieee, UndefinedEntries::Kept}), c.ieee)
        << shown;
    EXPECT_EQ(deep_equal(c.x, c.y, {NumberEquality::NanSame, UndefinedEntries::Kept}), c.nan_same)
        << shown;
    EXPECT_EQ(deep_equal(c.x, c.y, {NumberEquality::Bits, UndefinedEntries::Kept}), c.bits)
        << shown;
    EXPECT_EQ(deep_equal(c.x, c.y, {NumberEquality::NanSame, UndefinedEntries::Absent}), c.absent)
        << shown;
  }
}

TEST(JsVal, CopyKeepsLoneSurrogates) {
  JsVal s = JsVal::string(Units(1, static_cast<char16_t>(0xD800)));
  JsVal c = s;
  // The copy keeps the lone unit as it is, so it still compares equal.
  EXPECT_TRUE(c == s);
  EXPECT_EQ(c.as_string().size(), 1u);
  EXPECT_EQ(c.as_string()[0], 0xD800);
}

TEST(Utf, ToUtf8ReplacesLoneSurrogates) {
  Units s = {u'a', static_cast<char16_t>(0xD83D), static_cast<char16_t>(0xDE00),
             static_cast<char16_t>(0xDC00), static_cast<char16_t>(0xD800)};
  // The surrogate pair becomes one four-byte sequence, and each lone surrogate becomes its own
  // three-byte U+FFFD.
  EXPECT_EQ(to_utf8(s), "a\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_FALSE(well_formed(s));
  // well_formed is false as soon as any unit is an unpaired surrogate.
  EXPECT_TRUE(well_formed(u"a\U0001F600"));
}

TEST(Utf, FromUtf8FollowsWhatwgReplacement) {
  struct Case {
    std::string in;
    Units want;
  } cases[] = {
      {"abc", u"abc"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xC0\x80", u"\uFFFD\uFFFD"},          // overlong lead bytes are invalid alone
      {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},  // second byte out of range for E0
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xF0\x9F\x98", u"\uFFFD"},             // truncated sequence: one replacement
      {"\xF0\x9F\x41", u"\uFFFDA"},            // broken sequence, next byte read again
      {"\xF5", u"\uFFFD"},
      {"\x80x", u"\uFFFDx"},
  };
  // Each invalid byte, or each longest valid prefix that breaks off, becomes one U+FFFD.
  for (const Case& c : cases) EXPECT_EQ(from_utf8(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace morvid
