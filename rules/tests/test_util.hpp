// Small helpers shared by the rules tests.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "morvid/rules/json.hpp"
#include "morvid/rules/result.hpp"
#include "morvid/rules/val.hpp"

namespace morvid::testing {

// Parses JSON written as UTF-8 text; fails the calling test on a refusal.
inline JsVal J(std::string_view utf8) {
  Result<JsVal> r = parse_json(from_utf8(utf8));
  if (!r.ok()) throw std::runtime_error("bad test JSON: " + std::string(utf8));
  return std::move(r).value();
}

inline Units U(std::string_view utf8) { return from_utf8(utf8); }

// `base` with each entry of the JSON object `extra` set on it: in place when the key exists,
// else appended (a machine input with a few keys changed).
JsVal with_keys(JsVal base, std::string_view extra);

// Compact JSON.stringify-like text of a value, for readable expectations (keys in entry order).
std::string show(const JsVal& v);

// show() of a value, or "error:<code>" / "skip:<code>" of a refusal.
std::string shown(const Result<JsVal>& r);

// Calls a rule through the dispatcher and shows the outcome.
std::string run(std::string_view name, std::vector<JsVal> args);

}  // namespace morvid::testing
