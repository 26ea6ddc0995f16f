// The local calendar day of a UTC time text, computed in the proleptic Gregorian calendar with
// the same double arithmetic as the host's Date.
#include <cmath>
#include <cstdint>

#include "versions.hpp"

namespace morvid {

namespace {

constexpr double kMsPerDay = 86400000;

bool digit(char16_t u) {
  return u >= u'0' && u <= u'9';
}

// Reads n units as decimal digits with no sign or bounds check; callers only pass spans that
// shaped has already proved to be digits.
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

bool leap(std::int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int days_in_month(std::int64_t y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  // Counts years from March so the leap day falls at the end of the year; e.g. 2000-03-01 gives
  // era 5, yoe 0, doy 0, doe 0, and 5*146097-719468 = 11017 days.
  y -= m <= 2;
  // Integer division truncates toward zero, so negative years are shifted by 399 to floor into the
  // right era.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct Civil {
  std::int64_t y;
  int m, d;
};

Civil civil_from_days(std::int64_t z) {
  // The inverse of days_from_civil: 719468 moves day 0 to 0000-03-01; e.g. z = 0 gives era 4, doe
  // 135080, yoe 369, doy 306, mp 10, so day 1, month 1, year 1970.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {era * 400 + yoe + (m <= 2), m, d};
}

void put_padded(Units& out, std::int64_t v, std::size_t width) {
  Units digits(width, u'0');
  // Fills from the right into a zero-filled field, so 7 with width 2 gives "07"; higher digits
  // past the width would be dropped, but the range check keeps years at four digits.
  for (std::size_t i = width; i-- > 0; v /= 10) digits[i] = static_cast<char16_t>(u'0' + v % 10);
  out += digits;
}

}  // namespace

Result<Units> local_day(const JsVal& time, const JsVal& offset) {
  // A null or undefined time, like an empty String, yields the empty day rather than a refusal.
  if (time.is_nullish()) return Units{};
  const Units* text = time.if_string();
  if (!text) return Refusal::skip("date-value");
  const UnitsView s = *text;
  if (s.empty()) return Units{};
  // A bare date of the right shape comes back as it stands, with no month or day checks and no
  // offset applied.
  if (s.size() == 10 && shaped(s, {{4, u'-'}, {7, u'-'}})) return Units(s);

  const bool short_form =
      s.size() == 20 &&
      shaped(s, {{4, u'-'}, {7, u'-'}, {10, u'T'}, {13, u':'}, {16, u':'}, {19, u'Z'}});
  const bool long_form =
      s.size() == 24 &&
      shaped(s, {{4, u'-'}, {7, u'-'}, {10, u'T'}, {13, u':'}, {16, u':'}, {19, u'.'}, {23, u'Z'}});
  if (!short_form && !long_form) return Refusal::skip("date-format");

  const int year = num(s, 0, 4), month = num(s, 5, 2), day = num(s, 8, 2);
  const int hour = num(s, 11, 2), minute = num(s, 14, 2), second = num(s, 17, 2);
  const int millis = long_form ? num(s, 20, 3) : 0;
  // shaped accepted only digits, so no field can be negative and only the upper bounds need
  // checking.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 59)
    return Refusal::skip("date-edge");

  const double* minutes = offset.if_number();
  if (!minutes || !std::isfinite(*minutes)) return Refusal::skip("date-offset");

  const double days = static_cast<double>(days_from_civil(year, month, day));
  // The offset in minutes is subtracted: e.g. 2024-01-01T00:30:00Z with offset 60 gives an instant
  // 30 minutes before that day's start, which floors into 2023-12-31.
  const double instant =
      (days * 86400 + hour * 3600.0 + minute * 60.0 + second) * 1000 + millis - *minutes * 60000;
  const double local = std::floor(instant / kMsPerDay);
  // Checked before converting back: a huge offset must not reach the integer conversion.
  if (!(local >= static_cast<double>(days_from_civil(1000, 1, 1)) &&
        local <= static_cast<double>(days_from_civil(9999, 12, 31))))
    return Refusal::skip("date-range");

  const Civil c = civil_from_days(static_cast<std::int64_t>(local));
  Units out;
  put_padded(out, c.y, 4);
  out.push_back(u'-');
  put_padded(out, c.m, 2);
  out.push_back(u'-');
  put_padded(out, c.d, 2);
  return out;
}

}  // namespace morvid
