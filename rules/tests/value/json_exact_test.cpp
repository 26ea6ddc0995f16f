/*
 * Checks write_exact_json, which writes a value as JSON text only when parsing that text back
 * gives an identical value. The first test writes each value, reads it back with parse_json and
 * compares the two with identical. The second lists values that must be declined: undefined,
 * negative zero, NaN and infinities, and strings or keys holding lone surrogates, both at the top
 * and nested inside arrays and objects.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "morvid/rules/json.hpp"
#include "test_util.hpp"
#include "value/deep_equal.hpp"

namespace morvid {
namespace {

using testing::J;
using testing::show;

// Same doubles bit for bit, same texts, same entries in the same order.
bool identical(const JsVal& a, const JsVal& b) {
  // Bits compares doubles bit for bit, so 0 and -0 differ. Kept counts an undefined entry as a
  // real entry instead of dropping it.
  return deep_equal(a, b, {NumberEquality::Bits, UndefinedEntries::Kept});
}

JsVal str(std::u16string units) {
  return JsVal::string(std::move(units));
}

JsVal object_of(std::vector<std::pair<std::u16string, JsVal>> entries) {
  Object o;
  for (auto& [k, v] : entries) o.push_back(Entry{k, std::move(v)});
  return JsVal::object(std::move(o));
}

TEST(JsonExact, ParsesBackToTheSameValue) {
  // The numbers include the smallest subnormal, 0.1 + 0.2 and 1e21, so the written digits must be
  // exactly enough to restore each double.
  const JsVal cases[] = {
      J(R"({"__proto__":{"a":[1,2]},"b":"x","1":null,"":true,"constructor":false})"),
      JsVal::array({JsVal::number(5e-324), JsVal::number(0.1 + 0.2), JsVal::number(1e21),
                    JsVal::number(-1.5e300), JsVal::number(9007199254740993.0), JsVal::number(1e-7),
                    JsVal::number(0), JsVal::number(-1)}),
      str(u"quote \" backslash \\ slash / tab \t nul \x0001 \x001f del \x007f"),
      str(u"\u2028\u2029 \u00e9 \U0001F600 \xFFFF"),
      object_of({{u"\u0000u16", JsVal::array()}, {u"k\"\\\n", JsVal::object()}}),
      J("[]"),
      J(R"([[[[{"deep":[{}]}]]]])"),
  };
  for (const JsVal& v : cases) {
    Units text;
    ASSERT_TRUE(write_exact_json(v, text)) << show(v);
    Result<JsVal> back = parse_json(text);
    ASSERT_TRUE(back.ok()) << show(v);
    EXPECT_TRUE(identical(back.value(), v)) << show(v) << " came back " << show(back.value());
  }
}

TEST(JsonExact, DeclinesWhatJsonCannotCarry) {
  const double inf = std::numeric_limits<double>::infinity();
  // Negative zero and undefined entries have no JSON form that reads back identical under the bit
  // comparison, so they are declined wherever they sit.
  const JsVal cases[] = {
      JsVal(),
      JsVal::number(-0.0),
      JsVal::number(std::nan("")),
      JsVal::number(inf),
      JsVal::number(-inf),
      str(u"a\xD800"),
      str(u"\xDC00z"),
      str(u"\xDBFF\xDBFF\xDC00"),
      JsVal::array({JsVal::number(1), JsVal()}),
      object_of({{u"a", JsVal::array({JsVal::null(), JsVal::number(-0.0)})}}),
      object_of({{u"ok", JsVal::null()}, {u"\xD83D", JsVal::null()}}),
      object_of({{u"a", JsVal()}}),
  };
  for (const JsVal& v : cases) {
    Units text;
    EXPECT_FALSE(write_exact_json(v, text)) << show(v);
  }
}

}  // namespace
}  // namespace morvid
