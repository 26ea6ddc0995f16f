// File names, identifiers, kept-copy labels and conflict-copy names, and their rules.
#include "documents/ident.hpp"
#include "morvid/rules/codes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "value/js.hpp"
#include "documents/name_chars.hpp"
#include "dispatch/rule.hpp"

namespace morvid {

namespace {

constexpr bool is_digit(char16_t u) noexcept {
  return u >= u'0' && u <= u'9';
}
constexpr bool is_lower(char16_t u) noexcept {
  return u >= u'a' && u <= u'z';
}
constexpr bool is_alpha(char16_t u) noexcept {
  return is_lower(u) || (u >= u'A' && u <= u'Z');
}
constexpr bool is_alnum(char16_t u) noexcept {
  return is_alpha(u) || is_digit(u);
}
// The units of a plain identifier or file stem.
constexpr bool is_plain(char16_t u) noexcept {
  return is_alnum(u) || u == u'-' || u == u'.' || u == u'_';
}

bool has_double_dot(UnitsView s) noexcept {
  return s.find(u"..") != UnitsView::npos;
}

// Matches con, prn, aux and nul alone or followed by ".", and com or lpt plus one digit alone or
// followed by ".", ignoring ASCII case. "COM1" and "nul.txt" match; "conx" and "com12" do not.
bool is_reserved_device(UnitsView s) noexcept {
  auto head = [&](std::string_view w) { return starts_with_at_ci(s, 0, w); };
  const bool plain_device = head("con") || head("prn") || head("aux") || head("nul");
  if (s.size() == 3) return plain_device;
  if (s.size() < 4) return false;
  if (plain_device && s[3] == u'.') return true;
  return (head("com") || head("lpt")) && is_digit(s[3]) && (s.size() == 4 || s[4] == u'.');
}

// JavaScript's s.slice(0, end).
Units slice_prefix(Units s, double end) {
  // A NaN end keeps nothing. Otherwise the end is truncated toward zero, a negative end counts
  // back from the length (clamped at 0), and a large end keeps the whole text. With 10 units, 2.7
  // keeps 2, -3 keeps 7 and 100 keeps 10.
  if (std::isnan(end)) return {};
  const double len = static_cast<double>(s.size());
  const double e = std::trunc(end);
  const double keep = e < 0 ? std::max(len + e, 0.0) : std::min(e, len);
  s.resize(static_cast<std::size_t>(keep));
  return s;
}

// Four digits, "-", two digits, "-", two digits at `pos`.
bool is_date_at(UnitsView s, std::size_t pos) noexcept {
  // The first test makes the subtraction safe. After it, units 4 and 7 must be "-" and the other
  // eight must be digits.
  if (pos > s.size() || s.size() - pos < 10) return false;
  for (std::size_t k = 0; k < 10; ++k) {
    const char16_t u = s[pos + k];
    if (k == 4 || k == 7 ? u != u'-' : !is_digit(u)) return false;
  }
  return true;
}

bool has_line_terminator(UnitsView s) noexcept {
  return std::any_of(s.begin(), s.end(), is_line_terminator);
}

// The base is the first base_end units of the stem.
Conflict make_conflict(UnitsView s, std::size_t base_end, ConflictProvider p,
                       std::optional<Units> machine = std::nullopt) {
  return Conflict{Units(s.substr(0, base_end)), p, std::move(machine)};
}

// base " (# Name clash " date " " [A-Za-z0-9]+ " #)". The decoration is fixed from the end: the
// alphanumeric run must be preceded by a space, so only one split can match.
std::optional<Conflict> proton_form(UnitsView s) {
  constexpr std::string_view kHead = " (# Name clash ";
  const std::size_t n = s.size();
  // The stem must end in " #)"; the alphanumeric run is then found by walking back from that
  // point.
  if (n < 3 || !starts_with_at(s, n - 3, " #)")) return std::nullopt;
  const std::size_t run_end = n - 3;
  std::size_t run = run_end;
  while (run > 0 && is_alnum(s[run - 1])) --run;
  // Requires a non-empty run and room before it for the head, the ten-unit date and the space. The
  // extra 1 keeps the base at least one unit long, since base_end = run - 26.
  if (run == run_end || run < kHead.size() + 11 + 1) return std::nullopt;
  if (s[run - 1] != u' ' || !is_date_at(s, run - 11)) return std::nullopt;
  const std::size_t base_end = run - 11 - kHead.size();
  if (!starts_with_at(s, base_end, kHead)) return std::nullopt;
  // A base that holds a line terminator is not accepted.
  if (has_line_terminator(s.substr(0, base_end))) return std::nullopt;
  return make_conflict(s, base_end, ConflictProvider::Proton);
}

// base " (" [machine "'s "] "conflicted copy" ending, ASCII case ignored, where the ending is one
// of ")", " (" digits "))", " " date ")", " " date " (" digits "))" and ends the stem. Each ending
// fixes where "conflicted copy" starts, so there are at most four such places; the base is then
// the shortest prefix followed by " (" from which one of them is reachable, preferring a machine
// name (the shortest) over none.
std::optional<Conflict> dropbox_form(UnitsView s) {
  constexpr std::string_view kCopy = "conflicted copy";
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(s.size());
  const std::ptrdiff_t copy_len = static_cast<std::ptrdiff_t>(kCopy.size());
  std::vector<std::size_t> starts;
  auto add = [&](std::ptrdiff_t q) {
    if (q >= 0 && starts_with_at_ci(s, static_cast<std::size_t>(q), kCopy))
      starts.push_back(static_cast<std::size_t>(q));
  };
  auto at = [&](std::ptrdiff_t i) { return s[static_cast<std::size_t>(i)]; };
  // A final ")" places "conflicted copy" just before it, or twelve units earlier when a space and
  // a date come before the ")".
  if (n >= 1 && at(n - 1) == u')') {
    add(n - 1 - copy_len);
    if (n >= 12 && at(n - 12) == u' ' && is_date_at(s, static_cast<std::size_t>(n - 11)))
      add(n - 12 - copy_len);
  }
  // For an ending of " (" digits "))", the digit run is found by walking backwards. The copy text
  // then ends right before " (", or before a space and a date that sit there.
  if (n >= 2 && at(n - 1) == u')' && at(n - 2) == u')') {
    const std::ptrdiff_t digits_end = n - 2;
    std::ptrdiff_t d = digits_end;
    while (d > 0 && is_digit(at(d - 1))) --d;
    if (d < digits_end && d >= 2 && at(d - 2) == u' ' && at(d - 1) == u'(') {
      add(d - 2 - copy_len);
      if (d >= 13 && at(d - 13) == u' ' && is_date_at(s, static_cast<std::size_t>(d - 12)))
        add(d - 13 - copy_len);
    }
  }
  if (starts.empty()) return std::nullopt;
  // Positions are ascending and without repeats, so the first machine match found below gives the
  // shortest machine name.
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());

  // Line terminators before each position, to test a machine name in constant time.
  std::vector<std::uint32_t> lt(s.size() + 1, 0);
  // lt[i] counts the line terminators in the first i units. Equal counts at open and at q - 3 mean
  // the machine name holds none.
  for (std::size_t i = 0; i < s.size(); ++i) lt[i + 1] = lt[i] + (is_line_terminator(s[i]) ? 1 : 0);

  // p is the end of the base and starts at 1, so the base is never empty. The first p that works
  // returns, which gives the shortest base. A line terminator ends the search, because every
  // longer base would hold it.
  for (std::size_t p = 1; p + 2 <= s.size(); ++p) {
    if (is_line_terminator(s[p - 1])) break;  // the base may not hold one
    if (s[p] != u' ' || s[p + 1] != u'(') continue;
    const std::size_t open = p + 2;
    for (std::size_t q : starts) {
      // Requiring q >= open + 4 leaves a machine name of at least one unit before "'s ". For
      // "notes (laptop's conflicted copy)": p = 5, open = 7, q = 16, and the machine is "laptop".
      if (q >= open + 4 && starts_with_at_ci(s, q - 3, "'s ") && lt[q - 3] == lt[open])
        return make_conflict(s, p, ConflictProvider::Dropbox, Units(s.substr(open, q - 3 - open)));
    }
    // Without a machine name, "conflicted copy" must start right after " (".
    if (std::find(starts.begin(), starts.end(), open) != starts.end())
      return make_conflict(s, p, ConflictProvider::Dropbox);
  }
  return std::nullopt;
}

// [a-z0-9_.]+ "-" machine ("-" 1-3 digits)?, the machine 1 to 15 units: a letter or digit, then
// letters, digits or "-". The base cannot hold "-", so it is the whole leading run.
std::optional<Conflict> onedrive_form(UnitsView s) {
  // The base run stops at the first unit that is not a lowercase letter, digit, "_" or "."; that
  // unit must be "-".
  std::size_t b = 0;
  while (b < s.size() && (is_lower(s[b]) || is_digit(s[b]) || s[b] == u'_' || s[b] == u'.')) ++b;
  if (b == 0 || b >= s.size() || s[b] != u'-') return std::nullopt;
  const std::size_t start = b + 1;
  // Machine lengths are tried from 1 upward, stopping at the first unit a machine name cannot
  // hold. The first length after which the stem ends, or only "-" and 1 to 3 digits remain, wins.
  // For "report-pc-2" the machine is "pc", not "pc-2".
  for (std::size_t m = 1; m <= 15 && start + m <= s.size(); ++m) {
    const char16_t last = s[start + m - 1];
    if (m == 1 ? !is_alnum(last) : !(is_alnum(last) || last == u'-')) break;
    const UnitsView rest = s.substr(start + m);
    const bool counter = rest.size() >= 2 && rest.size() <= 4 && rest[0] == u'-' &&
                         std::all_of(rest.begin() + 1, rest.end(), is_digit);
    if (rest.empty() || counter)
      return make_conflict(s, b, ConflictProvider::OneDrive, Units(s.substr(start, m)));
  }
  return std::nullopt;
}

// base " (" 1-3 digits ")" or base " " 1-3 digits, ending the stem; the base must hold an ASCII
// letter or digit. The digits are preceded by "(" or a space, so the split is unique.
std::optional<Conflict> numbered_form(UnitsView s) {
  const std::size_t n = s.size();
  std::size_t base_end;
  // With a final ")", the 1 to 3 digits before it must follow " (", so "draft (2)" gives the base
  // "draft". Otherwise the trailing digits must follow a space, as in "draft 12".
  if (n >= 1 && s[n - 1] == u')') {
    std::size_t d = n - 1;
    while (d > 0 && is_digit(s[d - 1])) --d;
    const std::size_t count = n - 1 - d;
    if (count < 1 || count > 3 || d < 2 || s[d - 2] != u' ' || s[d - 1] != u'(')
      return std::nullopt;
    base_end = d - 2;
  } else {
    std::size_t d = n;
    while (d > 0 && is_digit(s[d - 1])) --d;
    const std::size_t count = n - d;
    if (count < 1 || count > 3 || d < 1 || s[d - 1] != u' ') return std::nullopt;
    base_end = d - 1;
  }
  const UnitsView base = s.substr(0, base_end);
  // " (2)" has an empty base and "- 2" has a base with no letter or digit, so neither counts as a
  // numbered copy.
  if (base.empty() || has_line_terminator(base) || !std::any_of(base.begin(), base.end(), is_alnum))
    return std::nullopt;
  return make_conflict(s, base_end, ConflictProvider::Numbered);
}

Units with_prefix(std::string_view prefix, UnitsView rest) {
  Units out = ascii_units(prefix);
  out.append(rest);
  return out;
}

}  // namespace

bool is_line_terminator(char16_t u) noexcept {
  return u == u'\n' || u == u'\r' || u == u'\u2028' || u == u'\u2029';
}

bool is_safe_token(const JsVal& v, std::optional<double> max_len) {
  const Units* s = v.if_string();
  if (!s || s->empty()) return false;
  // The test is written as a negated <= so that a NaN limit rejects every String.
  if (max_len && !(static_cast<double>(s->size()) <= *max_len)) return false;
  if (!std::all_of(s->begin(), s->end(), is_plain)) return false;
  // A trailing "." is refused here, even though is_plain allows that unit anywhere else.
  if (has_double_dot(*s) || s->back() == u'.') return false;
  return !is_reserved_device(*s);
}

bool is_valid_id(const JsVal& v) {
  return is_safe_token(v, kIdMaxLen);
}

bool is_safe_segment(const JsVal& v, bool /*win32*/) {
  const Units* s = v.if_string();
  if (!s || s->empty() || *s == u"." || has_double_dot(*s)) return false;
  return s->find_first_of(u"/\\") == Units::npos;
}

bool is_safe_file_stem(const JsVal& v, bool win32, double max_len) {
  const Units* sp = v.if_string();
  // The negated <= makes a NaN max_len reject every String.
  if (!sp || sp->empty() || !(static_cast<double>(sp->size()) <= max_len)) return false;
  const UnitsView s = *sp;
  const bool dots_ok = s != u"." && !has_double_dot(s);
  // A stem made only of plain ASCII units is accepted once "." and ".." are excluded. The checks
  // below apply only to other stems.
  if (std::all_of(s.begin(), s.end(), is_plain)) return dots_ok;
  if (!dots_ok || s.find_first_of(u"/\\") != UnitsView::npos) return false;
  if (s[0] == u'.') return false;
  if (win32) {
    // On win32, a stem that starts with a drive letter, ":" and a separator is refused.
    if (s.size() >= 3 && is_alpha(s[0]) && s[1] == u':' && (s[2] == u'/' || s[2] == u'\\'))
      return false;
  } else if (s[0] == u'/') {
    return false;
  }
  if (s.back() == u' ' || s.back() == u'.') return false;
  for (char16_t u : s) {
    // Control units below 0x20 and DEL are refused, as are the reserved punctuation units.
    if (u < 0x20 || u == 0x7F) return false;
    if (UnitsView(u"\"*:<>?|").find(u) != UnitsView::npos) return false;
  }
  return true;
}

Units sanitize_filename(UnitsView text, double max_len) {
  const Units lower = to_lower(text);
  Units out;
  out.reserve(lower.size());
  // Appends "_" only when the output does not already end in one, so each run becomes a single
  // "_".
  auto underscore = [&] {
    if (out.empty() || out.back() != u'_') out.push_back(u'_');
  };
  for (char16_t u : lower) {
    if (u == u' ') {
      underscore();
    } else if (u < 0x20 || UnitsView(u"\"*/:<>?\\|").find(u) != UnitsView::npos) {
      continue;
    } else if (is_lower(u) || is_digit(u) || u == u'.') {
      out.push_back(u);
    } else {
      // Any other unit, including non-ASCII letters, becomes "_". For "My Report: Q3!" the result
      // after the trim is "my_report_q3".
      underscore();
    }
  }
  const std::size_t b = out.find_first_not_of(u'_');
  // Empty output, or output made only of underscores, gives the empty text.
  if (b == Units::npos) return {};
  const std::size_t e = out.find_last_not_of(u'_');
  // The cut is applied after trimming, so it can leave a trailing "_": "ab_cd" cut to 3 gives
  // "ab_".
  return slice_prefix(out.substr(b, e - b + 1), max_len);
}

Result<Units> derive_stem(const JsVal& v) {
  Units stem;
  if (const Units* s = v.if_string()) {
    stem = sanitize_filename(*s, kFilenameMaxLen);
  } else if (truthy(v)) {
    return Refusal::skip(code::js_throws);
  }
  if (stem.empty()) return ascii_units("untitled");
  return stem;
}

Result<std::optional<Units>> computer_label(const JsVal& v) {
  const Units* s = v.if_string();
  if (!s) {
    if (truthy(v)) return Refusal::skip(code::coerced);
    return std::optional<Units>();
  }
  UnitsView name = *s;
  // One trailing ".local" is removed, in any ASCII case, before filtering.
  if (name.size() >= 6 && starts_with_at_ci(name, name.size() - 6, ".local")) name.remove_suffix(6);
  Units kept;
  kept.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const CodePoint c = code_point_at(name, i);
    i += c.width;
    // Unpaired surrogates are dropped; each kept character is re-encoded whole.
    if (c.lone) continue;
    if (c.cp == U' ' || c.cp == U'-' || c.cp == U'.' || c.cp == U'_' || is_letter_mark_number(c.cp))
      push_cp(c, kept);
  }
  const Units collapsed = collapse_ws(kept);
  UnitsView label = trim(collapsed);
  // A label over 40 units is cut to 40 and trimmed again, so a cut that ends on white space leaves
  // none at the end.
  if (label.size() > 40) label = trim(label.substr(0, 40));
  // A name from which nothing is kept gives None, the same as a falsy non-String.
  if (label.empty()) return std::optional<Units>();
  return std::optional<Units>(Units(label));
}

Result<Units> kept_copy_label(const JsVal& v) {
  if (const Units* s = v.if_string()) {
    if (!s->empty()) return with_prefix("Copy from ", *s);
  } else if (truthy(v)) {
    return Refusal::skip(code::coerced);
  }
  return ascii_units("Copy");
}

Result<JsVal> kept_copy_marker(const JsVal& of, const JsVal& from, const JsVal& now_iso) {
  // A refusal from computer_label is returned before any field is built.
  MORVID_TRY_INTO(std::optional<Units> label, computer_label(from));
  return obj({
      {"of", is_valid_id(of) ? of : JsVal::null()},
      {"from", label ? JsVal::string(std::move(*label)) : JsVal::null()},
      {"at", now_iso.is_string() ? now_iso : JsVal::null()},
  });
}

std::string_view provider_name(ConflictProvider p) noexcept {
  switch (p) {
    case ConflictProvider::Proton:
      return "proton";
    case ConflictProvider::Dropbox:
      return "dropbox";
    case ConflictProvider::OneDrive:
      return "onedrive";
    case ConflictProvider::Numbered:
      return "numbered";
  }
  // Reached only for a value outside the four enumerators.
  return "numbered";
}

std::optional<Conflict> parse_conflict_name(const JsVal& v) {
  const Units* s = v.if_string();
  if (!s || s->empty()) return std::nullopt;
  // The first form that matches wins, so a stem that fits several forms is reported under the
  // earliest one.
  if (auto c = proton_form(*s)) return c;
  if (auto c = dropbox_form(*s)) return c;
  if (auto c = onedrive_form(*s)) return c;
  return numbered_form(*s);
}

JsVal conflict_value(const Conflict& c) {
  return obj({
      {"base", JsVal::string(c.base)},
      {"provider", JsVal::ascii(provider_name(c.provider))},
      {"machine", c.machine ? JsVal::string(*c.machine) : JsVal::null()},
  });
}

Units copy_label(const JsVal& v) {
  std::optional<Conflict> c = parse_conflict_name(v);
  // Only dropbox and onedrive matches can carry a machine. Proton, numbered and machine-less
  // dropbox copies give "Copy".
  if (c && c->machine) return with_prefix("Copy from ", *c->machine);
  return ascii_units("Copy");
}

bool is_letter_mark_number(char32_t cp) noexcept {
  // Looks the code point up in the range table of name_chars.
  return unicode::in_ranges(name_chars::kLetterMarkNumber, cp);
}

}  // namespace morvid
