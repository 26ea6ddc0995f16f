// Small reads and writes of values that every rule family shares.
#pragma once

#include <string_view>

#include "morvid/rules/val.hpp"

namespace morvid {

// Id comparison of the version list: Numbers by value with NaN equal to NaN, anything else
// structurally.
bool same_id(const JsVal& a, const JsVal& b);

// A finite Number with no fractional part (a counted revision).
bool finite_whole(const JsVal& v);

// The key's value when it is a String, else the empty text.
UnitsView text_of(const JsVal& v, std::string_view key);

// The value's elements when it is an Array, else no elements.
const Array& array_or_empty(const JsVal& v) noexcept;

// Sets `key` on an Object: replaces the value in place when the key exists, else appends it
// (JavaScript assignment and spread).
void set_key(JsVal& o, std::string_view key, JsVal value);

}  // namespace morvid
