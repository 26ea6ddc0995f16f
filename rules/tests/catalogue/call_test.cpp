/*
 * Tests rule dispatch by exact name, the rule table's ordering and length bounds, the Args readers
 * for JSON and trace arguments, and the argument checks of the hash rules. run renders a success
 * as JSON text and a refusal as kind:code, so each case compares one string.
 */
#include <gtest/gtest.h>

#include "morvid/rules/call.hpp"
#include "dispatch/rule.hpp"
#include "catalogue/rule_catalogue.hpp"
#include "morvid/rules/codes.hpp"
#include "test_util.hpp"

namespace morvid {
namespace {

using testing::J;
using testing::show;

using testing::run;

TEST(Dispatch, NamesMatchExactly) {
  // Lookup is exact: a different case, a trailing space or an over-long name is unknown.
  EXPECT_EQ(run("Fold", {}), "error:unknown-rule");
  EXPECT_EQ(run("abc", {}), "error:unknown-rule");
  EXPECT_EQ(run(std::string(32, 'a'), {}), "error:unknown-rule");
  EXPECT_EQ(run("canonicaljson", {}), "error:unknown-rule");
  EXPECT_EQ(run("canonicalJson ", {}), "error:unknown-rule");
  // With no arguments canonicalJson still runs and returns the String null.
  EXPECT_EQ(run("canonicalJson", {}), R"("null")");
}

// Strictly ascending names also prove there are no duplicates; has_rule must find every one.
TEST(Dispatch, TableHasUniqueNamesWithinLengthBounds) {
  const auto& table = rule_table();
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_GE(table[i].name.size(), 4u);
    EXPECT_LE(table[i].name.size(), 31u);
    if (i) {
      EXPECT_LT(table[i - 1].name, table[i].name);
    }
    EXPECT_TRUE(has_rule(table[i].name));
  }
}

TEST(ArgReaders, JsonArgument) {
  // The arguments are a JSON String with surrounding spaces, malformed JSON text, a Number, and 80
  // nested open brackets.
  Args a({JsVal::ascii(R"( {"b":1,"0":2} )"), JsVal::ascii("["), JsVal::number(3),
          JsVal::ascii(std::string(80, '['))});
  EXPECT_EQ(show(a.json(0).value()), R"({"0":2,"b":1})");
  EXPECT_EQ(a.json(1).refusal(), Refusal::error(code::bad_json));
  // A non-String argument is taken as an already parsed value.
  EXPECT_EQ(show(a.json(2).value()), "3");
  // Nesting that is too deep is a skip, which is kept apart from malformed text, an error.
  EXPECT_EQ(a.json(3).refusal(), Refusal::skip(code::json_too_deep));
  // An index past the end reads as Undefined.
  EXPECT_EQ(show(a.json(9).value()), "undefined");
}

TEST(ArgReaders, Trace) {
  auto trace = [](std::vector<JsVal> args) {
    Args a(std::move(args));
    Result<Array> t = a.trace();
    return t.ok() ? std::to_string(t.value().size()) : t.refusal().code();
  };
  // The trace is argument 1. A missing trace or one that parses to a non-Array is bad-trace;
  // unparsable text is bad-json.
  EXPECT_EQ(trace({JsVal()}), "bad-trace");
  EXPECT_EQ(trace({JsVal(), JsVal::ascii("[]")}), "0");
  EXPECT_EQ(trace({JsVal(), JsVal::ascii("[")}), "bad-json");
  EXPECT_EQ(trace({JsVal(), J(R"([{"k":"open"}])")}), "1");
  EXPECT_EQ(trace({JsVal(), JsVal::ascii("{}")}), "bad-trace");
}

TEST(HashRules, ArgumentsAndRefusals) {
  // Each case names a rule, its arguments and the expected rendering. The refusal cases also fix
  // which check runs first.
  struct Case {
    const char* name;
    std::vector<JsVal> args;
    std::string want;
  } cases[] = {
      {"stringKey", {JsVal::ascii("a"), JsVal::number(24)}, "error:bad-key-length"},
      {"stringKey", {JsVal::number(1), JsVal::number(16)}, "skip:not-a-string"},
      {"stringKey", {JsVal::number(1), JsVal::number(24)}, "error:bad-key-length"},
      {"stringKey", {JsVal::ascii(""), JsVal::ascii("16")}, "error:bad-key-length"},
      {"stringKey", {JsVal::ascii(""), JsVal::number(16)}, R"("e3b0c44298fc1c14")"},
      {"copyToken", {JsVal::null()}, "skip:not-a-string"},
      {"libraryCopyToken", {JsVal::ascii("")}, R"("lcopy.e3b0c44298fc1c14")"},
      {"workingDirName", {JsVal::ascii("a")}, "error:bad-parts"},
      {"workingDirName", {J(R"(["a",1])")}, "skip:coerced"},
      {"normalizeEdges", {J("{}")}, "null"},
      {"normalizeEdges", {J("[]")}, "[]"},
      {"ownerKeysFor", {JsVal::ascii("x")}, "[]"},
      {"ownerKeysFor", {J(R"({"userId":5,"holderId":""})")}, "[]"},
      {"makeRecord", {J("{}")}, R"({"threw":true})"},
      {"parseRecord", {JsVal::boolean(true), JsVal::number(1)}, "skip:not-a-string"},
      {"parseRecord", {JsVal::boolean(true), JsVal::ascii("{}")}, "skip:record-name-type"},
      {"parseRecord", {JsVal(), JsVal::ascii("{}")}, R"({"ok":false,"reason":"unsupported-version"})"},
      {"canonicalJson", {J(R"({"b":"\ud800","a":1})")}, R"("{\"a\":1,\"b\":\"\\ud800\"}")"},
      {"hashRecord", {J("{}")}, R"("44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a")"},
  };
  // The arguments are moved out, so the cases can be run only once.
  for (Case& c : cases) EXPECT_EQ(run(c.name, std::move(c.args)), c.want) << c.name;
}

}  // namespace
}  // namespace morvid
