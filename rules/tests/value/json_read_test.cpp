/*
 * Tests parse_json and parse_json_value against the behaviour of JSON.parse. It covers recorded
 * oracle cases, V8 property order with duplicate keys, syntax errors, lone surrogates, number
 * rounding, and the depth and value-count limits. The limits refuse with a skip; bad syntax
 * refuses with an error. outcome folds each result into one string, either the shown value or the
 * refusal kind and code, so that cases compare as text. v8_order and v8_order_by_key are also
 * tested on their own.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "morvid/rules/json.hpp"
#include "oracle.hpp"
#include "test_util.hpp"

namespace morvid {
namespace {

using testing::show;
using testing::U;

std::string outcome(std::string_view text) {
  Result<JsVal> r = parse_json(U(text));
  // The prefix keeps a limit refusal, which is a skip, apart from a syntax refusal, which is an
  // error, when they share a comparison.
  if (!r.ok()) return (r.refusal().is_skip() ? "skip:" : "error:") + r.refusal().code();
  return show(r.value());
}

TEST(JsonRead, AgreesWithJsonParseOnSeededDocuments) {
  int checked = 0;
  for (const JsVal& c : testing::oracle_cases("json-cases")) {
    const Units& text = get(c, "text").as_string();
    const JsVal& want = get(c, "pretty");
    Result<JsVal> got = parse_json(text);
    // A null pretty text in the oracle case means JSON.parse threw, so the parser must refuse with
    // bad-json and not with a limit code.
    if (want.is_null()) {
      EXPECT_FALSE(got.ok()) << to_utf8(text);
      if (!got.ok()) {
        EXPECT_EQ(got.refusal().code(), "bad-json") << to_utf8(text);
      }
    } else {
      ASSERT_TRUE(got.ok()) << to_utf8(text);
      EXPECT_EQ(stringify_pretty(got.value()), to_utf8(want.as_string())) << to_utf8(text);
    }
    ++checked;
  }
  // Guards against an empty or missing oracle set passing the loop without checking anything.
  EXPECT_GT(checked, 1000);
}

TEST(JsonRead, KeyOrderAndDuplicates) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {R"({"b":1,"a":2,"1":3,"0":4})", R"({"0":4,"1":3,"b":1,"a":2})"},
      {R"({"a":1,"a":2})", R"({"a":2})"},
      {R"({"01":1,"-1":2,"4294967295":3,"1.5":4,"4294967294":5,"7":6})",
       R"({"7":6,"4294967294":5,"01":1,"-1":2,"4294967295":3,"1.5":4})"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.text), c.want) << c.text;
}

TEST(JsonRead, LargeObjectsDeduplicateLikeSmallOnes) {
  std::string text = "{";
  // i runs 0..49 over k0..k19, so the last write to k0 is at i = 40 and the last write to k19 is
  // at i = 39. That leaves 20 distinct k keys plus "3", which is 21, and "3" moves first as an
  // index key.
  for (int i = 0; i < 50; ++i) text += "\"k" + std::to_string(i % 20) + "\":" + std::to_string(i) + ",";
  text += "\"3\":0}";
  JsVal v = parse_json(U(text)).value();
  ASSERT_EQ(v.as_object().size(), 21u);
  EXPECT_EQ(to_utf8(v.as_object()[0].key), "3");
  EXPECT_EQ(to_utf8(v.as_object()[1].key), "k0");
  EXPECT_EQ(get(v, "k0").as_number(), 40);
  EXPECT_EQ(get(v, "k19").as_number(), 39);
}

TEST(JsonRead, SyntaxErrors) {
  // The last text starts with a no-break space, which JSON does not count as whitespace.
  for (const char* text : {"[1,]", "01", ".5", "5.", "\"\\x41\"", "\"\t\"", "", " ", "[", "{\"a\"",
                           "{\"a\":}", "tru", "nulll", "1 2", "-", "1e", "\"abc", "\"\\u12\"",
                           "{'a':1}", "[1;2]", "+1", "\xC2\xA0" "1"})
    EXPECT_EQ(outcome(text), "error:bad-json") << text;
}

TEST(JsonRead, LoneSurrogatesAndEscapes) {
  // Escaped lone surrogates are kept as single units, not replaced.
  JsVal v = parse_json(U(R"("\ud800x\uDC00")")).value();
  EXPECT_EQ(v.as_string(), (Units{0xD800, u'x', 0xDC00}));
  // A raw lone surrogate is copied as it is.
  Units raw = {u'"', 0xDC01, u'"'};
  EXPECT_EQ(parse_json(raw).value().as_string(), Units(1, 0xDC01));
  EXPECT_EQ(outcome(R"("\/\b\f\n\r\t\"\\")"), R"("/\b\f\n\r\t\"\\")");
}

TEST(JsonRead, NumbersRoundCorrectlyAndSaturate) {
  struct Case {
    const char* text;
    double want;
  } cases[] = {
      {"1e400", HUGE_VAL},  {"-1e400", -HUGE_VAL}, {"1e-400", 0.0},
      {"0.1", 0.1},         {"5e-324", 5e-324},    {"2.4703282292062328e-324", 5e-324},
      {"9007199254740993", 9007199254740992.0},  {"1.7976931348623158e308", 1.7976931348623157e308},
      {"0e99999999999999999999", 0.0}, {"1e-99999999999999999999", 0.0},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_json(U(c.text)).value().as_number(), c.want) << c.text;
  double nz = parse_json(U("-1e-400")).value().as_number();
  EXPECT_TRUE(nz == 0 && std::signbit(nz));
  double mz = parse_json(U("-0")).value().as_number();
  EXPECT_TRUE(mz == 0 && std::signbit(mz));
}

std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(JsonRead, DepthLimit) {
  // 65 brackets make 65 nested arrays. Counting the outer one as depth 0 puts the innermost at 64,
  // the deepest allowed; 66 brackets go one past it.
  EXPECT_TRUE(parse_json(U(nested(65))).ok());  // innermost array sits at depth 64
  EXPECT_EQ(outcome(nested(66)), "skip:json-too-deep");
  // Deep hostile input is refused without recursing through all of it.
  EXPECT_EQ(outcome(std::string(1000000, '[')), "skip:json-too-deep");
  std::string objs;
  // Objects count toward the same depth limit as arrays.
  for (int i = 0; i < 65; ++i) objs += "{\"a\":";
  objs += "1" + std::string(65, '}');
  EXPECT_EQ(outcome(objs), "skip:json-too-deep");
}

TEST(JsonRead, ValueLimit) {
  auto array_of = [](int n) {
    std::string s = "[";
    for (int i = 0; i < n; ++i) s += i ? ",0" : "0";
    return s + "]";
  };
  // The array itself plus 199,999 elements make 200,000 values, the limit; one more element goes
  // over it.
  EXPECT_TRUE(parse_json(U(array_of(199999))).ok());  // with the array itself: 200,000 values
  EXPECT_EQ(outcome(array_of(200000)), "skip:json-too-large");
  // The limit is found before the syntax error that follows it.
  EXPECT_EQ(outcome(array_of(200000) + "x"), "skip:json-too-large");
}

TEST(JsonRead, ValueReaderStopsAfterOneValue) {
  Units text = U(" {\"a\":1} tail");
  std::size_t pos = 0;
  Result<JsVal> r = parse_json_value(text, pos);
  ASSERT_TRUE(r.ok());
  // The space is at 0 and the object spans 1..7, so pos stops at 8 and the tail is left unread.
  EXPECT_EQ(pos, 8u);
}

TEST(KeyOrder, V8OrderDeduplicatesAndSortsIndexKeys) {
  Object o;
  for (auto [k, n] : {std::pair{"b", 1}, {"2", 2}, {"a", 3}, {"b", 4}, {"0", 5}, {"01", 6}})
    o.push_back(Entry{ascii_units(k), JsVal::number(n)});
  v8_order(o);
  // "0" and "2" move to the front in ascending order. "b" keeps its first slot but takes the value
  // 4. "01" is not an index and stays with the string keys.
  EXPECT_EQ(show(JsVal::object(o)), R"({"0":5,"2":2,"b":4,"a":3,"01":6})");

  std::vector<std::pair<Units, int>> pairs = {{u"x", 1}, {u"1", 2}, {u"x", 3}, {u"0", 4}};
  // Index keys "0" then "1" move ahead, and the two "x" pairs keep their relative order.
  v8_order_by_key(pairs);
  ASSERT_EQ(pairs.size(), 4u);  // no de-duplication
  EXPECT_EQ(pairs[0].second, 4);
  EXPECT_EQ(pairs[1].second, 2);
  EXPECT_EQ(pairs[2].second, 1);
  EXPECT_EQ(pairs[3].second, 3);
}

}  // namespace
}  // namespace morvid
