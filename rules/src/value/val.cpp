/*
 * Implements the core value helpers: property lookup on Objects by linear scan, JavaScript-style
 * truthiness and strict equality, and conversion between UTF-16 units and UTF-8. from_utf8 decodes
 * with utf8_sequence and splits code points above U+FFFF into surrogate pairs. to_utf8 joins
 * well-formed pairs and writes U+FFFD for lone surrogates. A lookup that misses returns a
 * reference to the shared UNDEF, so its result can be read further without a null check.
 */
#include "morvid/rules/val.hpp"

#include "value/deep_equal.hpp"
#include "value/utf8.hpp"

namespace morvid {

// Default-constructed, so Undefined; it has static storage because get hands out references to it.
const JsVal UNDEF{};

namespace {

bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

// Picks the length from the code point's range; for example U+00E9 gives 0xC0|(0xE9>>6) = 0xC3,
// then 0x80|(0xE9&0x3F) = 0xA9.
void put_utf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool operator==(const JsVal& a, const JsVal& b) {
  return deep_equal(a, b, {NumberEquality::Ieee, UndefinedEntries::Kept});
}

// ascii widens each byte to one unit without decoding, so only ASCII text keeps its meaning; utf8
// decodes.
JsVal JsVal::ascii(std::string_view s) { return JsVal(ascii_units(s)); }
JsVal JsVal::utf8(std::string_view s) { return JsVal(from_utf8(s)); }

// Entries are scanned in order and the first matching key wins, so a later duplicate is never
// seen.
const JsVal& get(const JsVal& v, std::string_view key) {
  const Object* o = v.if_object();
  if (!o) return UNDEF;
  for (const Entry& e : *o)
    if (equals_ascii(e.key, key)) return e.value;
  return UNDEF;
}

const JsVal& get(const JsVal& v, UnitsView key) {
  const Object* o = v.if_object();
  if (!o) return UNDEF;
  for (const Entry& e : *o)
    if (e.key == key) return e.value;
  return UNDEF;
}

// Returns nullptr rather than UNDEF on a miss, since the caller writes through the pointer.
JsVal* find(JsVal& v, std::string_view key) {
  Object* o = v.if_object();
  if (!o) return nullptr;
  for (Entry& e : *o)
    if (equals_ascii(e.key, key)) return &e.value;
  return nullptr;
}

JsVal obj(std::vector<std::pair<std::string_view, JsVal>> pairs) {
  Object o;
  o.reserve(pairs.size());
  for (auto& [k, v] : pairs) o.push_back(Entry{ascii_units(k), std::move(v)});
  return JsVal::object(std::move(o));
}

bool strict_eq(const JsVal& a, const JsVal& b) noexcept {
  // Arrays and Objects are never strictly equal, not even to an identical copy.
  if (a.is_array() || a.is_object() || b.is_array() || b.is_object()) return false;
  return a == b;  // scalars: structural equality is ===
}

bool truthy(const JsVal& v) noexcept {
  switch (v.tag()) {
    case Tag::Undefined:
    case Tag::Null:
      return false;
    case Tag::Bool:
      return v.as_bool();
    case Tag::Number: {
      double d = v.as_number();
      // d == d is false only for NaN, so NaN, +0 and -0 are all falsy.
      return d == d && d != 0;
    }
    case Tag::String:
      return !v.as_string().empty();
    case Tag::Array:
    case Tag::Object:
      return true;
  }
  return false;
}

Units ascii_units(std::string_view s) {
  Units u(s.size(), u'\0');
  // The unsigned cast stops bytes of 0x80 or more from sign-extending: byte 0xE9 becomes unit
  // 0x00E9, not 0xFFE9.
  for (std::size_t i = 0; i < s.size(); ++i) u[i] = static_cast<unsigned char>(s[i]);
  return u;
}

std::string to_utf8(UnitsView s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char16_t u = s[i];
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
    } else if (is_high(u) && i + 1 < s.size() && is_low(s[i + 1])) {
      // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      char32_t cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      put_utf8(cp, out);
      ++i;
    } else if (is_high(u) || is_low(u)) {
      put_utf8(0xFFFD, out);
    } else {
      put_utf8(u, out);
    }
  }
  return out;
}

Units from_utf8(std::string_view s) {
  Units out;
  out.reserve(s.size());
  std::size_t i = 0;
  const std::size_t n = s.size();
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < n) {
    unsigned char b = byte(i);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    const Utf8Sequence q =
        utf8_sequence(reinterpret_cast<const unsigned char*>(s.data()), i, n);
    // Advances even on failure, by the length utf8_sequence consumed, so the byte that ended a bad
    // sequence is decoded afresh.
    i += q.length;
    if (!q.ok) {
      out.push_back(0xFFFD);
      continue;
    }
    char32_t cp = q.cp;
    if (cp >= 0x10000) {
      // For 0x1F600: 0xF600 >> 10 = 0x3D gives D83D, and 0xF600 & 0x3FF = 0x200 gives DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// A high unit must be followed by a low one, which is then skipped; any other low unit fails.
bool well_formed(UnitsView s) noexcept {
  for (std::size_t i = 0; i < s.size(); ++i) {
    char16_t u = s[i];
    if (is_high(u)) {
      if (i + 1 < s.size() && is_low(s[i + 1])) {
        ++i;
        continue;
      }
      return false;
    }
    if (is_low(u)) return false;
  }
  return true;
}

// Compares each unit with the byte widened the way ascii_units widens it, so this matches exactly
// the units ascii_units(ascii) would produce.
bool equals_ascii(UnitsView s, std::string_view ascii) noexcept {
  if (s.size() != ascii.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i] != static_cast<unsigned char>(ascii[i])) return false;
  return true;
}

bool is_string_eq(const JsVal& v, std::string_view ascii) noexcept {
  const Units* s = v.if_string();
  return s && equals_ascii(*s, ascii);
}

}  // namespace morvid
