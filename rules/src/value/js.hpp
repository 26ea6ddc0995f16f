// String and number routines that reproduce the host's JavaScript over UTF-16 units
// (ECMAScript semantics, Unicode 17.0 character data).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "morvid/rules/val.hpp"

namespace morvid {

// One item of `for (const c of s)`: a scalar (1 or 2 units) or an unpaired surrogate (1 unit).
struct CodePoint {
  char32_t cp;           // the scalar, or the surrogate unit itself when `lone`
  std::uint8_t width;    // units taken: 1 or 2
  bool lone;             // an unpaired surrogate
};

// JSON.stringify(string) appended to `out` as UTF-8 (well-formed form: lone surrogates as \udXXX).
void json_quote(UnitsView s, std::string& out);
// String(number) as ASCII text.
std::string num_to_string(double x);
Units num_to_units(double x);
// String.prototype.toLowerCase, with Final_Sigma.
Units to_lower(UnitsView s);
// String.prototype.trim: the sub-range without leading and trailing WhiteSpace.
UnitsView trim(UnitsView s);
// s.replace(/\s+/g, " ").
Units collapse_ws(UnitsView s);
// Whether the unit is in the WhiteSpace set of `\s` (all of it lies in the BMP).
bool is_ws(char16_t u) noexcept;
// for (const c of s)
std::vector<CodePoint> code_points(UnitsView s);
// The item at `pos` (a scalar or a lone surrogate); `pos` must be inside `s` (past the end it
// gives an empty item of width 0). A low surrogate whose high half lies before `pos` is lone.
CodePoint code_point_at(UnitsView s, std::size_t pos) noexcept;
// String.fromCodePoint, a lone surrogate as itself; a value above U+10FFFF, which is no code
// point, appends U+FFFD.
void push_cp(const CodePoint& c, Units& out);
void push_cp(char32_t cp, Units& out);
// Unicode Cased / Case_Ignorable (a lone surrogate is neither).
bool cased(const CodePoint& c) noexcept;
bool case_ignorable(const CodePoint& c) noexcept;
// s.startsWith(text, pos)
bool starts_with_at(UnitsView s, std::size_t pos, UnitsView text) noexcept;
bool starts_with_at(UnitsView s, std::size_t pos, std::string_view ascii) noexcept;
// The same with ASCII letters compared case-insensitively; `ascii` is an ASCII text.
bool starts_with_at_ci(UnitsView s, std::size_t pos, std::string_view ascii) noexcept;
// Number(digits) on a run of decimal digits; NaN when the text is not a number.
double parse_int_digits(UnitsView s);

// Number(x) for the kinds a position argument takes: a Number as it is, a Bool as 0 or 1, Null
// as 0; every other kind (Undefined, String, Array, Object) is NaN, whatever its text says.
double index_number(const JsVal& v) noexcept;
// Math.max(0, Math.trunc(x)): NaN stays NaN, and -0 (from Math.trunc(-0.5)) becomes +0.
double trunc_at_least_zero(double x) noexcept;

}  // namespace morvid
