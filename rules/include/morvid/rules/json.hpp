// JSON text in the host's terms: JSON.parse, JSON.stringify(v, null, 2) and V8's key order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "morvid/rules/result.hpp"
#include "morvid/rules/val.hpp"

namespace morvid {

inline constexpr std::size_t kJsonMaxValues = 200000;
inline constexpr int kJsonMaxDepth = 64;

// Reads one JSON value that must be followed only by JSON whitespace, as JSON.parse does.
// Refusals: error "bad-json" for any syntax error or trailing text; skip "json-too-large" past
// 200,000 values; skip "json-too-deep" for a value at depth 65. Objects come out in host order.
Result<JsVal> parse_json(UnitsView text);

// Reads one value starting at `pos` (whitespace before it is skipped) and sets `pos` past it.
// Same refusals as parse_json; nothing is checked after the value.
Result<JsVal> parse_json_value(UnitsView text, std::size_t& pos);

// Whether `key` is a canonical array index (0 .. 4294967294); its value goes to `index`.
bool array_index(UnitsView key, std::uint32_t* index = nullptr) noexcept;

// De-duplicates entries as JSON.parse does (the last value wins, at the first position) and puts
// them in V8's enumeration order: array-index keys ascending, then the rest in insertion order.
void v8_order(Object& entries);

// V8's enumeration order over (key, item) pairs of any item type, without de-duplication.
template <class T>
void v8_order_by_key(std::vector<std::pair<Units, T>>& pairs) {
  std::vector<std::pair<std::uint32_t, std::size_t>> idx;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    std::uint32_t n;
    if (array_index(pairs[i].first, &n)) idx.emplace_back(n, i);
  }
  if (idx.empty()) return;
  std::stable_sort(idx.begin(), idx.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<Units, T>> out;
  out.reserve(pairs.size());
  std::vector<bool> taken(pairs.size(), false);
  for (const auto& [n, i] : idx) {
    taken[i] = true;
    out.push_back(std::move(pairs[i]));
  }
  for (std::size_t i = 0; i < pairs.size(); ++i)
    if (!taken[i]) out.push_back(std::move(pairs[i]));
  pairs = std::move(out);
}

// Compact JSON text (UTF-16) from which JSON.parse rebuilds exactly `value`: the same entries
// in the same order, the same doubles, the same units. Appends to `out` and returns true; returns
// false, with `out` in an unspecified state, when no such text exists: the value holds Undefined,
// negative zero, NaN, an infinity, or a String or key that is not well-formed UTF-16.
bool write_exact_json(const JsVal& value, Units& out);

// JSON.stringify(value, null, 2) as UTF-8, no trailing newline. Cannot fail.
std::string stringify_pretty(const JsVal& value);
// Appends the pretty text of `value` written at nesting `depth`.
void write_pretty(const JsVal& value, int depth, std::string& out);

}  // namespace morvid
