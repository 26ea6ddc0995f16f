/*
 * Tests the JSON writer. Object prints its keys sorted at every level, append_number prints
 * doubles as JSON numbers, and append_string prints quoted, escaped text that is always valid
 * UTF-8.
 */
#include "json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace morvid::core::json {
namespace {

TEST(JsonWriter, KeysComeOutInByteOrderAtEveryLevel) {
  Object inner;
  inner.set("runs", std::uint64_t{3}).set("max_us", std::uint64_t{9});
  Object top;
  // Byte order puts uppercase B (0x42) before lowercase letters, and a before a_b because a prefix
  // sorts first.
  top.set("b", true).set("B", false).set("a_b", inner).set("a", std::int64_t{-4});
  EXPECT_EQ(top.text(), R"({"B":false,"a":-4,"a_b":{"max_us":9,"runs":3},"b":true})");
  EXPECT_EQ(Object().text(), "{}");
}

TEST(JsonWriter, NumbersAreShortestAndAlwaysJson) {
  // Negative zero and the non-finite values, which JSON cannot express, all print as 0.
  const std::pair<double, const char*> cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.5, "1.5"},
      {0.1, "0.1"},
      {1e21, "1e+21"},
      {std::numeric_limits<double>::quiet_NaN(), "0"},
      {std::numeric_limits<double>::infinity(), "0"},
      {-std::numeric_limits<double>::infinity(), "0"},
  };
  for (const auto& [v, text] : cases) {
    std::string out;
    append_number(out, v);
    EXPECT_EQ(out, text) << v;
  }
}

TEST(JsonWriter, StringsAreEscapedAndMadeValidUtf8) {
  // Each invalid byte gets its own replacement sequence: the cut two-byte sequence yields two and
  // the three surrogate bytes yield three. The string built with length 3 keeps its NUL.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
      {std::string("\x01\x1f\0", 3), "\"\\u0001\\u001f\\u0000\""},
      {"caf\xC3\xA9 \xF0\x9F\x94\xA7", "\"caf\xC3\xA9 \xF0\x9F\x94\xA7\""},
      {"bad \xFF end", "\"bad \xEF\xBF\xBD end\""},
      {"cut \xE2\x82", "\"cut \xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"surrogate \xED\xA0\x80", "\"surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& [in, out] : cases) {
    std::string s;
    append_string(s, in);
    EXPECT_EQ(s, out) << ::testing::PrintToString(in);
  }
}

}  // namespace
}  // namespace morvid::core::json
