/*
 * Implements, over UTF-16 units, the JavaScript string and number behaviour that js.hpp declares.
 * Lowercasing runs a fast ASCII pass first, then maps the rest through a two-stage index built on
 * first use, and decides the capital sigma by its neighbours. JSON quoting copies runs of plain
 * ASCII in bulk and either escapes each other unit or encodes it as UTF-8. Number formatting
 * rebuilds the layout of String(number) from the shortest round-trip digits. parse_int_digits
 * checks the literal's shape itself before from_chars converts it.
 */
#include "value/js.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

#include "value/unicode_tables.hpp"

namespace morvid {

namespace {

using unicode::in_ranges;
using unicode::LowerMapping;

constexpr bool is_high(char16_t u) noexcept {
  return (u & 0xFC00) == 0xD800;
}
constexpr bool is_low(char16_t u) noexcept {
  return (u & 0xFC00) == 0xDC00;
}
constexpr bool is_surrogate(char16_t u) noexcept {
  // The mask keeps the top five bits, so this matches the whole range 0xD800..0xDFFF, high and low
  // halves alike.
  return (u & 0xF800) == 0xD800;
}

// Worked: hi 0xD83D and lo 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
constexpr char32_t combine(char16_t hi, char16_t lo) noexcept {
  return 0x10000 + ((char32_t{hi} - 0xD800) << 10) + (char32_t{lo} - 0xDC00);
}

constexpr char16_t ascii_lower(char16_t u) noexcept {
  // Unsigned wraparound makes one comparison cover A..Z: below 'A' the difference wraps to a huge
  // value, so only 'A'..'Z' gain 32.
  return static_cast<char16_t>(u + (static_cast<unsigned>(u - u'A') < 26u ? 32 : 0));
}

// The lowercase table answers for BMP units through a two-stage index built once from it (most
// non-ASCII text is BMP, and a lookup per unit must be cheap); astral code points, which are
// rare, use binary search over the astral tail of the table.
class LowerIndex {
 public:
  // Block 0 stays all zero and every stage1_ slot starts at 0, so a unit whose block has no
  // mapping reads a zero entry. A new block is allocated the first time one of its code points
  // appears in the table.
  LowerIndex() {
    blocks_.emplace_back();  // block 0: no mapping anywhere
    blocks_.back().fill(0);
    stage1_.fill(0);
    const auto& table = unicode::kLower;
    std::size_t i = 0;
    // The loop stops at the first entry at or above 0x10000, so kLower must list all its BMP
    // entries before its astral ones.
    for (; i < table.size() && table[i].cp < 0x10000; ++i) {
      const std::size_t hi = table[i].cp >> kShift;
      if (stage1_[hi] == 0) {
        stage1_[hi] = static_cast<std::uint16_t>(blocks_.size());
        blocks_.emplace_back();
        blocks_.back().fill(0);
      }
      // Entries store the table index plus one, so that 0 can mean no mapping: table entry 5 is
      // stored as 6, and bmp subtracts one.
      blocks_[stage1_[hi]][table[i].cp & kMask] = static_cast<std::uint16_t>(i + 1);
    }
    astral_begin_ = i;
  }

  const LowerMapping* bmp(char16_t u) const noexcept {
    // Two array reads: the high 9 bits choose the block and the low 7 bits choose the slot within
    // it.
    const std::uint16_t k = blocks_[stage1_[u >> kShift]][u & kMask];
    return k ? &unicode::kLower[k - 1u] : nullptr;
  }

  const LowerMapping* astral(char32_t cp) const noexcept {
    const auto& table = unicode::kLower;
    const auto first = table.begin() + static_cast<std::ptrdiff_t>(astral_begin_);
    // Searches only the astral tail, which must be sorted by cp.
    const auto it = std::lower_bound(first, table.end(), cp,
                                     [](const LowerMapping& m, char32_t c) { return m.cp < c; });
    return it != table.end() && it->cp == cp ? &*it : nullptr;
  }

 private:
  static constexpr unsigned kShift = 7;
  static constexpr unsigned kMask = (1u << kShift) - 1;
  static_assert(unicode::kLowerCount < 0xFFFF, "block entries hold table index + 1");

  // One block number for each 128-unit block of the BMP, 512 in all; 0 refers to the shared empty
  // block.
  std::array<std::uint16_t, (0x10000 >> kShift)> stage1_{};
  std::vector<std::array<std::uint16_t, (1u << kShift)>> blocks_;
  // Position in kLower of the first astral entry.
  std::size_t astral_begin_ = 0;
};

const LowerIndex& lower_index() {
  // A function-local static is built once, on first use, and C++ makes that initialisation
  // thread-safe.
  static const LowerIndex index;
  return index;
}

bool cased_cp(char32_t cp) noexcept {
  return in_ranges(unicode::kCased, cp);
}
bool case_ignorable_cp(char32_t cp) noexcept {
  return in_ranges(unicode::kCaseIgnorable, cp);
}

// The item that ends just before `end` (end > 0).
CodePoint code_point_before(UnitsView s, std::size_t end) noexcept {
  // A low surrogate with a high one just before it forms a pair read backwards; any other
  // surrogate comes back lone with width 1.
  const char16_t u = s[end - 1];
  if (is_low(u) && end >= 2 && is_high(s[end - 2])) return {combine(s[end - 2], u), 2, false};
  return {u, 1, is_surrogate(u)};
}

// Final_Sigma for the capital sigma at `at`: a cased letter before it and none after it, with
// case-ignorable code points skipped on both sides. Lone surrogates end either search as
// not-cased.
bool final_sigma(UnitsView s, std::size_t at) noexcept {
  bool cased_before = false;
  // Scanning backwards, the first item that is not case-ignorable decides; a lone surrogate counts
  // as not cased.
  for (std::size_t j = at; j > 0;) {
    const CodePoint c = code_point_before(s, j);
    j -= c.width;
    if (!c.lone && case_ignorable_cp(c.cp)) continue;
    cased_before = !c.lone && cased_cp(c.cp);
    break;
  }
  // With no cased letter before it, the sigma is not final, and the forward scan is skipped.
  if (!cased_before) return false;
  for (std::size_t j = at + 1; j < s.size();) {
    const CodePoint c = code_point_at(s, j);
    j += c.width;
    if (!c.lone && case_ignorable_cp(c.cp)) continue;
    // Ahead of the sigma, a non-cased item or the end of the text makes it final; a cased letter
    // makes it medial.
    return c.lone || !cased_cp(c.cp);
  }
  return true;
}

// Lowers the ASCII prefix of `src` into `dst` and returns its length. Blocks are tested for any
// unit >= 128 and mapped without branches; both inner loops vectorise.
std::size_t lower_ascii_prefix(const char16_t* src, std::size_t n, char16_t* dst) noexcept {
  constexpr std::size_t kBlock = 32;
  std::size_t i = 0;
  // Worked: for 70 ASCII units, two blocks of 32 are lowered here and the last 6 by the loop
  // below. A block holding a unit of 0x80 or more ends this loop, and the loop below then finds
  // the exact first non-ASCII unit.
  for (; i + kBlock <= n; i += kBlock) {
    unsigned any = 0;
    // OR-ing the 32 units yields 0x80 or more exactly when some unit is non-ASCII.
    for (std::size_t k = 0; k < kBlock; ++k) any |= src[i + k];
    if (any >= 0x80) break;
    for (std::size_t k = 0; k < kBlock; ++k) dst[i + k] = ascii_lower(src[i + k]);
  }
  for (; i < n && src[i] < 0x80; ++i) dst[i] = ascii_lower(src[i]);
  return i;
}

// Lowers s[i..] into `out` after its first i units, which hold the lowered ASCII prefix.
void lower_from(UnitsView s, std::size_t i, Units& out) {
  const LowerIndex& index = lower_index();
  const std::size_t n = s.size();
  const char16_t* src = s.data();
  char16_t* dst = out.data();
  std::size_t j = i;
  // Room for the rest holds throughout (out.size() - j >= n - i): no item writes more units than
  // it reads except a BMP code point lowering to two units, which makes room first.
  auto put_mapping = [&](const LowerMapping& m, std::size_t read) {
    // Only a mapping longer than the units it replaces can run out of room. The buffer then grows
    // by an eighth plus 16, and dst is reloaded because resize may move the storage.
    if (m.len > read && out.size() - j < n - i + m.len - read) {
      out.resize(out.size() + out.size() / 8 + 16);
      dst = out.data();
    }
    dst[j++] = m.units[0];
    if (m.len == 2) dst[j++] = m.units[1];
  };
  while (i < n) {
    const char16_t u = src[i];
    if (u < 0x80) {
      dst[j++] = ascii_lower(u);
      ++i;
    } else if (is_surrogate(u)) {
      // A valid pair is looked up as one astral code point; an unpaired surrogate is copied
      // unchanged.
      if (is_high(u) && i + 1 < n && is_low(src[i + 1])) {
        if (const LowerMapping* m = index.astral(combine(u, src[i + 1]))) {
          put_mapping(*m, 2);
        } else {
          dst[j++] = u;
          dst[j++] = src[i + 1];
        }
        i += 2;
      } else {
        dst[j++] = u;
        ++i;
      }
    } else if (u == 0x03A3) {
      dst[j++] = final_sigma(s, i) ? u'\u03C2' : u'\u03C3';
      ++i;
    } else {
      if (const LowerMapping* m = index.bmp(u))
        put_mapping(*m, 1);
      else
        dst[j++] = u;
      ++i;
    }
  }
  // Trims the slack left over from the initial n-unit size or from growth; the result can be
  // longer than the input when mappings widen.
  out.resize(j);
}

const char kHex[] = "0123456789abcdef";

void put_escape_u(char16_t u, std::string& out) {
  const char esc[6] = {
      '\\', 'u', kHex[(u >> 12) & 15], kHex[(u >> 8) & 15], kHex[(u >> 4) & 15], kHex[u & 15]};
  out.append(esc, 6);
}

void put_utf8(char32_t cp, std::string& out) {
  // Its only callers pass code points of 0x80 and above, so the one-byte form never arises.
  if (cp < 0x800) {
    const char b[2] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(b, 2);
  } else if (cp < 0x10000) {
    const char b[3] = {static_cast<char>(0xE0 | (cp >> 12)),
                       static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                       static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(b, 3);
  } else {
    const char b[4] = {
        static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
        static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(b, 4);
  }
}

constexpr bool json_plain(char16_t u) noexcept {
  // Printable ASCII other than the quote and the backslash is copied unchanged.
  return u >= 0x20 && u < 0x80 && u != '"' && u != '\\';
}

constexpr bool is_digit(char16_t u) noexcept {
  return u >= '0' && u <= '9';
}

// Validates the unsigned decimal literal `digits [. digits] [e [+-] digits]` (or `. digits ...`)
// and returns the decimal exponent of its leading nonzero digit relative to the units place
// (positive for values of 1 and more), saturated; used to tell overflow from underflow.
bool decimal_literal(UnitsView s, long long& magnitude) noexcept {
  std::size_t i = 0;
  const std::size_t n = s.size();
  long long int_digits = 0;  // significant integer digits (leading zeros dropped)
  long long frac_zeros = 0;  // zeros after the point before the first nonzero digit
  bool any_digit = false, nonzero = false;
  for (; i < n && is_digit(s[i]); ++i) {
    any_digit = true;
    if (s[i] != u'0') nonzero = true;
    // Counts stop growing at 2^40, so adding them to the exponent cannot overflow a long long.
    if (nonzero && int_digits < (1LL << 40)) ++int_digits;
  }
  if (i < n && s[i] == u'.') {
    ++i;
    for (; i < n && is_digit(s[i]); ++i) {
      any_digit = true;
      if (!nonzero && s[i] == u'0' && frac_zeros < (1LL << 40))
        ++frac_zeros;
      else
        nonzero = true;
    }
  }
  if (!any_digit) return false;
  long long exp = 0;
  if (i < n && (s[i] == u'e' || s[i] == u'E')) {
    ++i;
    bool neg = false;
    if (i < n && (s[i] == u'+' || s[i] == u'-')) neg = s[i++] == u'-';
    // An exponent mark followed by nothing, or by a sign and nothing, fails here; other missing
    // digits fail the end check below.
    if (i == n) return false;
    for (; i < n && is_digit(s[i]); ++i)
      if (exp < (1LL << 40)) exp = exp * 10 + (s[i] - u'0');
    if (neg) exp = -exp;
  }
  if (i != n) return false;
  // Worked: "0.005e1" gives frac_zeros 2 and exp 1, so the magnitude is -2 + 1 = -1; "123" gives
  // 3.
  magnitude = (int_digits > 0 ? int_digits : -frac_zeros) + exp;
  return true;
}

}  // namespace

void json_quote(UnitsView s, std::string& out) {
  // No reserve here: callers append many literals to one buffer, and an exact reserve per call
  // would defeat the geometric growth of some standard libraries.
  out.push_back('"');
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t run = i;
    while (run < n && json_plain(s[run])) ++run;
    if (run > i) {
      const std::size_t at = out.size();
      out.resize(at + (run - i));
      char* dst = out.data() + at;
      for (std::size_t k = i; k < run; ++k) *dst++ = static_cast<char>(s[k]);
      i = run;
      if (i == n) break;
    }
    const char16_t u = s[i];
    if (u < 0x80) {
      switch (u) {
        case u'"':
          out.append("\\\"", 2);
          break;
        case u'\\':
          out.append("\\\\", 2);
          break;
        case 8:
          out.append("\\b", 2);
          break;
        case 9:
          out.append("\\t", 2);
          break;
        case 10:
          out.append("\\n", 2);
          break;
        case 12:
          out.append("\\f", 2);
          break;
        case 13:
          out.append("\\r", 2);
          break;
        default:
          put_escape_u(u, out);
          break;
      }
      ++i;
    } else if (!is_surrogate(u)) {
      put_utf8(u, out);
      ++i;
    } else if (is_high(u) && i + 1 < n && is_low(s[i + 1])) {
      put_utf8(combine(u, s[i + 1]), out);
      i += 2;
    } else {
      put_escape_u(u, out);
      ++i;
    }
  }
  out.push_back('"');
}

std::string num_to_string(double x) {
  if (std::isnan(x)) return "NaN";
  // Both +0 and -0 print as 0, as String(-0) does.
  if (x == 0) return "0";
  if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
  // Integers below 2^53 (counts, versions, millisecond times) are their own shortest digits: any
  // other decimal within half an ulp (at most 0.5) of them is not an integer.
  if (std::fabs(x) < 9007199254740992.0 && std::trunc(x) == x) {
    char ibuf[24];
    const auto r = std::to_chars(ibuf, ibuf + sizeof ibuf, static_cast<std::int64_t>(x));
    return std::string(ibuf, r.ptr);
  }
  std::string out;
  if (x < 0) {
    out.push_back('-');
    x = -x;
  }
  // Shortest round-trip digits, the closest to x among equally short ones: "d.ddde+XX".
  char buf[40];
  // Scientific to_chars with no precision gives the shortest digits that read back as x.
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  const char* end = res.ptr;
  char digits[20];
  int k = 0;
  const char* p = buf;
  // Collects the digits without the decimal point; k ends as their count.
  for (; p < end && *p != 'e'; ++p)
    if (*p != '.' && k < 20) digits[k++] = *p;
  int e = 0;
  // Steps past the 'e' and any '+'; a '-' is left for from_chars to read.
  std::from_chars(p + (p < end && p[1] == '+' ? 2 : 1), end, e);
  const int n = e + 1;  // x = 0.digits × 10^n
  // Worked: 1e20 has digits 1 and n 21, so it prints as 1 followed by 20 zeros; 1e21 has n 22 and
  // falls through to the exponent form, 1e+21.
  if (k <= n && n <= 21) {
    out.append(digits, static_cast<std::size_t>(k));
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out.append(digits, static_cast<std::size_t>(n));
    out.push_back('.');
    out.append(digits + n, static_cast<std::size_t>(k - n));
  } else if (-6 < n && n <= 0) {
    out.append("0.", 2);
    out.append(static_cast<std::size_t>(-n), '0');
    out.append(digits, static_cast<std::size_t>(k));
  } else {
    out.push_back(digits[0]);
    if (k > 1) {
      out.push_back('.');
      out.append(digits + 1, static_cast<std::size_t>(k - 1));
    }
    out.push_back('e');
    out.push_back(n - 1 >= 0 ? '+' : '-');
    char ebuf[8];
    const auto er = std::to_chars(ebuf, ebuf + sizeof ebuf, n - 1 >= 0 ? n - 1 : 1 - n);
    out.append(ebuf, er.ptr);
  }
  return out;
}

Units num_to_units(double x) {
  return ascii_units(num_to_string(x));
}

Units to_lower(UnitsView s) {
  const std::size_t n = s.size();
  // The output starts at the input's length; lower_from grows it only when a mapping widens.
  Units out(n, u'\0');
  const std::size_t i = lower_ascii_prefix(s.data(), n, out.data());
  if (i < n) lower_from(s, i, out);
  return out;
}

bool is_ws(char16_t u) noexcept {
  // ASCII whitespace is the space plus tab, line feed, vertical tab, form feed and carriage return
  // (0x09..0x0D).
  if (u < 0x80) return u == u' ' || (u >= 0x09 && u <= 0x0D);
  // No unit from 0x80 to 0x9F is whitespace, so the table is searched only from U+00A0 up.
  if (u < 0xA0) return false;
  return in_ranges(unicode::kWhiteSpace, u);
}

UnitsView trim(UnitsView s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && is_ws(s[b])) ++b;
  while (e > b && is_ws(s[e - 1])) --e;
  // The result views the same storage as s, so it must not outlive that text.
  return s.substr(b, e - b);
}

Units collapse_ws(UnitsView s) {
  Units out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (is_ws(s[i])) {
      // A whitespace run of any length, even a single tab, becomes one space.
      out.push_back(u' ');
      while (i < s.size() && is_ws(s[i])) ++i;
    } else {
      out.push_back(s[i++]);
    }
  }
  return out;
}

std::vector<CodePoint> code_points(UnitsView s) {
  std::vector<CodePoint> items;
  // One item per unit is the most the text can yield.
  items.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const CodePoint c = code_point_at(s, i);
    items.push_back(c);
    i += c.width;
  }
  return items;
}

CodePoint code_point_at(UnitsView s, std::size_t pos) noexcept {
  if (pos >= s.size()) return {0, 0, true};
  const char16_t u = s[pos];
  if (is_high(u) && pos + 1 < s.size() && is_low(s[pos + 1]))
    return {combine(u, s[pos + 1]), 2, false};
  return {u, 1, is_surrogate(u)};
}

void push_cp(const CodePoint& c, Units& out) {
  // A lone surrogate is pushed as its own unit rather than encoded.
  if (c.lone)
    out.push_back(static_cast<char16_t>(c.cp));
  else
    push_cp(c.cp, out);
}

void push_cp(char32_t cp, Units& out) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else if (cp <= 0x10FFFF) {
    // Worked: U+1F600 gives 0xD83D and then 0xDE00.
    out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
  } else {
    out.push_back(u'\uFFFD');
  }
}

bool cased(const CodePoint& c) noexcept {
  return !c.lone && cased_cp(c.cp);
}

bool case_ignorable(const CodePoint& c) noexcept {
  return !c.lone && case_ignorable_cp(c.cp);
}

bool starts_with_at(UnitsView s, std::size_t pos, UnitsView text) noexcept {
  // A start past the end is clamped to the end, so only an empty text can match there.
  pos = std::min(pos, s.size());
  return text.size() <= s.size() - pos && s.substr(pos, text.size()) == text;
}

bool starts_with_at(UnitsView s, std::size_t pos, std::string_view ascii) noexcept {
  pos = std::min(pos, s.size());
  if (ascii.size() > s.size() - pos) return false;
  for (std::size_t k = 0; k < ascii.size(); ++k)
    if (s[pos + k] != static_cast<unsigned char>(ascii[k])) return false;
  return true;
}

bool starts_with_at_ci(UnitsView s, std::size_t pos, std::string_view ascii) noexcept {
  pos = std::min(pos, s.size());
  if (ascii.size() > s.size() - pos) return false;
  for (std::size_t k = 0; k < ascii.size(); ++k) {
    // Both sides go through the ASCII-only lowering, so non-ASCII units must match exactly.
    const char16_t want = ascii_lower(static_cast<unsigned char>(ascii[k]));
    if (ascii_lower(s[pos + k]) != want) return false;
  }
  return true;
}

double parse_int_digits(UnitsView s) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  long long magnitude = 0;
  if (!decimal_literal(s, magnitude)) return kNaN;
  std::string text(s.size(), '\0');
  // decimal_literal has already accepted the text, so every unit is ASCII and narrowing to a byte
  // loses nothing.
  for (std::size_t i = 0; i < s.size(); ++i) text[i] = static_cast<char>(s[i]);
  double value = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reports out of range for both overflow and underflow; the magnitude tells which,
  // giving Infinity or 0.
  if (res.ec == std::errc::result_out_of_range)
    return magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return kNaN;
  return value;
}

double index_number(const JsVal& v) noexcept {
  if (const double* d = v.if_number()) return *d;
  // true counts as 1 and false as 0, as Number(true) does.
  if (v.is_bool()) return v.as_bool() ? 1 : 0;
  if (v.is_null()) return 0;
  return std::numeric_limits<double>::quiet_NaN();
}

double trunc_at_least_zero(double x) noexcept {
  if (std::isnan(x)) return x;
  // Worked: -0.5 truncates to -0, which is not above 0, so +0 comes back; 3.9 gives 3.
  const double t = std::trunc(x);
  return t > 0 ? t : 0.0;
}

}  // namespace morvid
