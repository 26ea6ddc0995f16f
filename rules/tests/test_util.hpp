// Small helpers shared by the rules tests.
#pragma once

#include <stdexcept>
#include <string>

#include "morvid/rules/json.hpp"
#include "morvid/rules/val.hpp"

namespace morvid::testing {

// Parses JSON written as UTF-8 text; fails the calling test on a refusal.
inline JsVal J(std::string_view utf8) {
  Result<JsVal> r = parse_json(from_utf8(utf8));
  if (!r.ok()) throw std::runtime_error("bad test JSON: " + std::string(utf8));
  return std::move(r).value();
}

inline Units U(std::string_view utf8) { return from_utf8(utf8); }

// Compact JSON.stringify-like text of a value, for readable expectations (keys in entry order).
std::string show(const JsVal& v);

}  // namespace morvid::testing
