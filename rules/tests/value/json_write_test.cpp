/*
 * Checks that stringify_pretty matches JSON.stringify with a two-space indent. Undefined object
 * entries are dropped, while an undefined array element or an undefined top-level value prints as
 * null. Empty containers stay on one line, and NaN and the infinities print as null.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "morvid/rules/json.hpp"
#include "test_util.hpp"

namespace morvid {
namespace {

using testing::J;

TEST(JsonWrite, MatchesStringifyWithTwoSpaces) {
  JsVal undef_entries = obj({{"a", JsVal()}, {"b", JsVal::array({JsVal()})}});
  EXPECT_EQ(stringify_pretty(undef_entries), "{\n  \"b\": [\n    null\n  ]\n}");
  EXPECT_EQ(stringify_pretty(J("[{}]")), "[\n  {}\n]");
  EXPECT_EQ(stringify_pretty(obj({{"a", JsVal()}})), "{}");
  EXPECT_EQ(stringify_pretty(J("[]")), "[]");
  EXPECT_EQ(stringify_pretty(JsVal()), "null");
}

TEST(JsonWrite, NumbersInJavaScriptForm) {
  struct Case {
    double d;
    const char* want;
  } cases[] = {{1e21, "1e+21"}, {123.0, "123"}, {-0.0, "0"}, {0.1, "0.1"},
               {NAN, "null"},   {INFINITY, "null"}, {-INFINITY, "null"}};
  for (const Case& c : cases) EXPECT_EQ(stringify_pretty(JsVal::number(c.d)), c.want);
}

}  // namespace
}  // namespace morvid
