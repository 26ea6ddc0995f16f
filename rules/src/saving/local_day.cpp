// The local calendar day of a UTC time text, computed in the proleptic Gregorian calendar with
// the same double arithmetic as the host's Date.
#include <cmath>
#include <cstdint>

#include "value/civil_date.hpp"
#include "morvid/rules/codes.hpp"
#include "saving/versions.hpp"

namespace morvid {

namespace {

constexpr double kMsPerDay = 86400000;

bool digit(char16_t u) {
  return u >= u'0' && u <= u'9';
}

// Reads n decimal digits starting at `at`; the caller has already checked with shaped that they
// are digits.
int num(UnitsView s, std::size_t at, std::size_t n) {
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - u'0');
  return v;
}

// Every position not listed in `seps` must be a digit; each listed one must hold its unit.
bool shaped(UnitsView s, std::initializer_list<std::pair<std::size_t, char16_t>> seps) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    bool sep = false;
    for (const auto& [at, u] : seps) {
      if (at != i) continue;
      if (s[i] != u) return false;
      sep = true;
    }
    if (!sep && !digit(s[i])) return false;
  }
  return true;
}

// Writes the last `width` decimal digits of a non-negative v with leading zeros; 7 at width 2
// gives "07".
void put_padded(Units& out, std::int64_t v, std::size_t width) {
  Units digits(width, u'0');
  for (std::size_t i = width; i-- > 0; v /= 10) digits[i] = static_cast<char16_t>(u'0' + v % 10);
  out += digits;
}

}  // namespace

Result<Units> local_day(const JsVal& time, const JsVal& offset) {
  if (time.is_nullish()) return Units{};
  const Units* text = time.if_string();
  if (!text) return Refusal::skip(code::date_value);
  const UnitsView s = *text;
  if (s.empty()) return Units{};
  // A bare date shaped yyyy-mm-dd is returned as it stands, before any field, offset or range
  // check.
  if (s.size() == 10 && shaped(s, {{4, u'-'}, {7, u'-'}})) return Units(s);

  const bool short_form =
      s.size() == 20 &&
      shaped(s, {{4, u'-'}, {7, u'-'}, {10, u'T'}, {13, u':'}, {16, u':'}, {19, u'Z'}});
  const bool long_form =
      s.size() == 24 &&
      shaped(s, {{4, u'-'}, {7, u'-'}, {10, u'T'}, {13, u':'}, {16, u':'}, {19, u'.'}, {23, u'Z'}});
  if (!short_form && !long_form) return Refusal::skip(code::date_format);

  const int year = num(s, 0, 4), month = num(s, 5, 2), day = num(s, 8, 2);
  const int hour = num(s, 11, 2), minute = num(s, 14, 2), second = num(s, 17, 2);
  // Only the long form carries milliseconds; the short form counts none.
  const int millis = long_form ? num(s, 20, 3) : 0;
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 59)
    return Refusal::skip(code::date_edge);

  // The offset is in minutes and must be a finite Number.
  const double* minutes = offset.if_number();
  if (!minutes || !std::isfinite(*minutes)) return Refusal::skip(code::date_offset);

  const double days = static_cast<double>(days_from_civil(year, month, day));
  // Subtracting the offset moves the UTC instant to local time. For "2024-01-01T00:30:00Z" with an
  // offset of 60, the instant falls one hour earlier and the day becomes "2023-12-31".
  const double instant =
      (days * 86400 + hour * 3600.0 + minute * 60.0 + second) * 1000 + millis - *minutes * 60000;
  // floor rather than truncation keeps instants before the epoch on the correct day.
  const double local = std::floor(instant / kMsPerDay);
  // Checked before converting back: a huge offset must not reach the integer conversion.
  if (!(local >= static_cast<double>(days_from_civil(1000, 1, 1)) &&
        local <= static_cast<double>(days_from_civil(9999, 12, 31))))
    return Refusal::skip(code::date_range);

  const CivilDate c = civil_from_days(static_cast<std::int64_t>(local));
  Units out;
  put_padded(out, c.year, 4);
  out.push_back(u'-');
  put_padded(out, c.month, 2);
  out.push_back(u'-');
  put_padded(out, c.day, 2);
  return out;
}

}  // namespace morvid
