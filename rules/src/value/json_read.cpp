// JSON.parse over UTF-16 text, with the engine's value and depth limits and V8's key order.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>

#include "morvid/rules/json.hpp"
#include "morvid/rules/codes.hpp"

namespace morvid {

namespace {

// Outcome of each Reader step. The first result other than None returns straight up through every
// caller, and parsing stops there.
enum class Fail { None, Syntax, TooLarge, TooDeep };

// Objects up to this many keys find duplicates by scanning; larger ones use a hash index so a
// hostile 95,000-key object costs linear time.
constexpr std::size_t kScanKeys = 8;

// Only space, tab, line feed and carriage return count as whitespace between tokens; any other
// space-like unit fails as Syntax.
bool is_json_ws(char16_t u) { return u == 0x20 || u == 0x09 || u == 0x0A || u == 0x0D; }
bool is_digit(char16_t u) { return u >= u'0' && u <= u'9'; }

int hex_value(char16_t u) {
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'a' && u <= u'f') return u - u'a' + 10;
  if (u >= u'A' && u <= u'F') return u - u'A' + 10;
  return -1;
}

// V8's order for entries with unique keys: array-index keys ascending, then the rest as given.
void order_index_keys(Object& entries) {
  // Cheap check first: most objects have no index-like key at all.
  bool any = false;
  // A key can be an array index only if it starts with a digit, so this first-unit test spares the
  // full array_index call for ordinary names.
  for (const Entry& e : entries)
    if (!e.key.empty() && is_digit(e.key[0]) && array_index(e.key)) {
      any = true;
      break;
    }
  if (!any) return;
  // Keys and values are moved out into pairs for v8_order_by_key, which decides the order, and are
  // then written back into `entries` by position.
  std::vector<std::pair<Units, JsVal>> pairs;
  pairs.reserve(entries.size());
  for (Entry& e : entries) pairs.emplace_back(std::move(e.key), std::move(e.value));
  v8_order_by_key(pairs);
  for (std::size_t i = 0; i < pairs.size(); ++i)
    entries[i] = Entry{std::move(pairs[i].first), std::move(pairs[i].second)};
}

// Position of the first unit at or after `p` that ends a plain run inside a string: a quote, a
// backslash or a control unit. Eight units at a time (SSE2 / NEON through vector extensions),
// since long texts and inline images dominate real documents.
const char16_t* scan_plain(const char16_t* p, const char16_t* end) {
  using V = std::uint16_t __attribute__((vector_size(16)));
  constexpr std::size_t kLanes = 8;
  const V quote = {0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22};
  const V slash = {0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C};
  const V space = {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
  // Each pass loads eight units and compares every lane. A lane equal to a quote or backslash, or
  // below 0x20, becomes all ones, so a nonzero 64-bit half means this block holds a stop.
  while (static_cast<std::size_t>(end - p) >= kLanes) {
    V v;
    std::memcpy(&v, p, sizeof v);
    auto hit = (v == quote) | (v == slash) | (v < space);
    std::uint64_t w[2];
    std::memcpy(w, &hit, sizeof w);
    if (w[0] | w[1]) break;
    p += kLanes;
  }
  while (p < end && *p != u'"' && *p != u'\\' && *p >= 0x20) ++p;
  return p;
}

// Forwards to std::hash<Units>; it is the hasher of the key-index maps in object() and v8_order.
struct UnitsHash {
  std::size_t operator()(const Units& s) const noexcept { return std::hash<Units>{}(s); }
};

// Holds the text view, one value count for the whole parse and a number buffer. Each method takes
// `pos` by reference and leaves it just past what it consumed.
class Reader {
 public:
  explicit Reader(UnitsView text) : s_(text) {}

  // Depth is checked before the count. The count is never reset, so kJsonMaxValues bounds
  // containers and members alike: [1,2] counts three values.
  Fail value(std::size_t& pos, int depth, JsVal& out) {
    if (depth > kJsonMaxDepth) return Fail::TooDeep;
    if (++count_ > kJsonMaxValues) return Fail::TooLarge;
    skip_ws(pos);
    // Text that ends before a value begins, including empty text, is a syntax error.
    if (pos >= s_.size()) return Fail::Syntax;
    switch (s_[pos]) {
      case u'"': {
        Units str;
        if (!string(pos, str)) return Fail::Syntax;
        out = JsVal::string(std::move(str));
        return Fail::None;
      }
      case u'[':
        return array(pos, depth, out);
      case u'{':
        return object(pos, depth, out);
      case u't':
        return literal(pos, u"true", JsVal::boolean(true), out);
      case u'f':
        return literal(pos, u"false", JsVal::boolean(false), out);
      case u'n':
        return literal(pos, u"null", JsVal::null(), out);
      default:
        // Only '-' or a digit may start a number, so '+1' and '.5' fail here.
        if (s_[pos] == u'-' || is_digit(s_[pos])) return number(pos, out);
        return Fail::Syntax;
    }
  }

  // Public because parse_json uses it to check that only whitespace follows the value.
  void skip_ws(std::size_t& pos) const {
    while (pos < s_.size() && is_json_ws(s_[pos])) ++pos;
  }

 private:
  Fail literal(std::size_t& pos, std::u16string_view word, JsVal v, JsVal& out) {
    // substr stops at the end of the text, so a cut-off word such as 'tru' compares unequal
    // instead of reading past the end.
    if (s_.substr(pos, word.size()) != word) return Fail::Syntax;
    pos += word.size();
    out = std::move(v);
    return Fail::None;
  }

  // `pos` is at the opening quote.
  bool string(std::size_t& pos, Units& out) {
    ++pos;
    const std::size_t n = s_.size();
    // Copy runs of plain units in one go.
    std::size_t run = pos;
    // `run` marks where the pending plain run starts. Each pass copies that run, then handles the
    // unit that stopped the scan.
    while (true) {
      pos = static_cast<std::size_t>(scan_plain(s_.data() + pos, s_.data() + n) - s_.data());
      // The text ended without a closing quote.
      if (pos >= n) return false;
      out.append(s_.data() + run, pos - run);
      char16_t u = s_[pos];
      if (u == u'"') {
        ++pos;
        return true;
      }
      // scan_plain also stops at raw control units, which JSON forbids inside strings.
      if (u < 0x20) return false;
      // Backslash escape.
      if (++pos >= n) return false;
      switch (s_[pos]) {
        case u'"': out.push_back(u'"'); break;
        case u'\\': out.push_back(u'\\'); break;
        case u'/': out.push_back(u'/'); break;
        case u'b': out.push_back(u'\b'); break;
        case u'f': out.push_back(u'\f'); break;
        case u'n': out.push_back(u'\n'); break;
        case u'r': out.push_back(u'\r'); break;
        case u't': out.push_back(u'\t'); break;
        case u'u': {
          // `pos` is at the 'u', so the 'u' and four hex digits need n - pos of at least 5.
          if (n - pos < 5) return false;
          int v = 0;
          for (std::size_t k = 1; k <= 4; ++k) {
            int h = hex_value(s_[pos + k]);
            if (h < 0) return false;
            v = v * 16 + h;
          }
          out.push_back(static_cast<char16_t>(v));
          // Steps over the four digits; the shared ++pos below then steps past the last one.
          pos += 4;
          break;
        }
        default:
          return false;
      }
      ++pos;
      run = pos;
    }
  }

  // Checks the JSON number grammar by hand, recording where the integer and fraction digits lie,
  // then converts an ASCII copy with from_chars. A leading zero takes only that digit, so '01'
  // stops after '0' and the caller then meets a stray '1'.
  Fail number(std::size_t& pos, JsVal& out) {
    const std::size_t start = pos;
    const std::size_t n = s_.size();
    bool negative = false;
    if (s_[pos] == u'-') {
      negative = true;
      ++pos;
    }
    if (pos >= n || !is_digit(s_[pos])) return Fail::Syntax;
    const std::size_t int_start = pos;
    if (s_[pos] == u'0') {
      ++pos;
    } else {
      while (pos < n && is_digit(s_[pos])) ++pos;
    }
    const std::size_t int_end = pos;
    std::size_t frac_start = pos, frac_end = pos;
    if (pos < n && s_[pos] == u'.') {
      ++pos;
      frac_start = pos;
      while (pos < n && is_digit(s_[pos])) ++pos;
      frac_end = pos;
      // A dot needs at least one digit after it, so '1.' fails.
      if (frac_end == frac_start) return Fail::Syntax;
    }
    long long exp = 0;
    if (pos < n && (s_[pos] == u'e' || s_[pos] == u'E')) {
      ++pos;
      bool exp_neg = false;
      if (pos < n && (s_[pos] == u'+' || s_[pos] == u'-')) exp_neg = s_[pos++] == u'-';
      if (pos >= n || !is_digit(s_[pos])) return Fail::Syntax;
      while (pos < n && is_digit(s_[pos])) {
        // Clamped: only the sign of a huge exponent matters for the range fallback below.
        if (exp < 1000000000) exp = exp * 10 + (s_[pos] - u'0');
        ++pos;
      }
      if (exp_neg) exp = -exp;
    }
    // Every unit copied here is a digit, sign, '.', 'e' or 'E', so narrowing to char loses
    // nothing.
    buf_.resize(pos - start);
    for (std::size_t i = start; i < pos; ++i) buf_[i - start] = static_cast<char>(s_[i]);
    double d = 0;
    auto [ptr, ec] = std::from_chars(buf_.data(), buf_.data() + buf_.size(), d);
    // On out of range the result is chosen here: infinity for overflow, zero for underflow, with
    // the sign applied afterwards, so '-1e-400' gives -0.
    if (ec == std::errc::result_out_of_range) {
      d = out_of_range(int_start, int_end, frac_start, frac_end, exp) ? HUGE_VAL : 0.0;
      if (negative) d = -d;
    } else if (ec != std::errc() || ptr != buf_.data() + buf_.size()) {
      return Fail::Syntax;
    }
    out = JsVal::number(d);
    return Fail::None;
  }

  // from_chars reports both overflow and underflow as out of range: tell them apart by the
  // decimal exponent of the first significant digit.
  bool out_of_range(std::size_t is, std::size_t ie, std::size_t fs, std::size_t fe,
                    long long exp) const {
    // Example: '12e400' has its first significant digit at integer offset 1, and 1 + 400 >= 0
    // means overflow. '0.001e-400' has it at fraction position 3, and -3 - 400 < 0 means
    // underflow. All-zero digits give false.
    for (std::size_t i = is; i < ie; ++i)
      if (s_[i] != u'0') return static_cast<long long>(ie - i - 1) + exp >= 0;
    for (std::size_t i = fs; i < fe; ++i)
      if (s_[i] != u'0') return -static_cast<long long>(i - fs + 1) + exp >= 0;
    return false;
  }

  Fail array(std::size_t& pos, int depth, JsVal& out) {
    ++pos;
    Array items;
    skip_ws(pos);
    // An empty array is recognised only right after '[' and whitespace. '[1,]' fails because
    // value() then meets ']'.
    if (pos < s_.size() && s_[pos] == u']') {
      ++pos;
      out = JsVal::array(std::move(items));
      return Fail::None;
    }
    while (true) {
      JsVal item;
      // Children are read at depth + 1, so nesting beyond kJsonMaxDepth returns TooDeep before the
      // child is counted.
      if (Fail f = value(pos, depth + 1, item); f != Fail::None) return f;
      items.push_back(std::move(item));
      skip_ws(pos);
      if (pos >= s_.size()) return Fail::Syntax;
      if (s_[pos] == u',') {
        ++pos;
        continue;
      }
      if (s_[pos] != u']') return Fail::Syntax;
      ++pos;
      out = JsVal::array(std::move(items));
      return Fail::None;
    }
  }

  Fail object(std::size_t& pos, int depth, JsVal& out) {
    ++pos;
    Object entries;
    // Stays empty until put() first needs it.
    std::unordered_map<Units, std::size_t, UnitsHash> index;
    skip_ws(pos);
    if (pos < s_.size() && s_[pos] == u'}') {
      ++pos;
      out = JsVal::object(std::move(entries));
      return Fail::None;
    }
    while (true) {
      skip_ws(pos);
      // Keys must be Strings. This also rejects a trailing comma, as in '{"a":1,}'.
      if (pos >= s_.size() || s_[pos] != u'"') return Fail::Syntax;
      Units key;
      if (!string(pos, key)) return Fail::Syntax;
      skip_ws(pos);
      if (pos >= s_.size() || s_[pos] != u':') return Fail::Syntax;
      ++pos;
      JsVal v;
      if (Fail f = value(pos, depth + 1, v); f != Fail::None) return f;
      put(entries, index, std::move(key), std::move(v));
      skip_ws(pos);
      if (pos >= s_.size()) return Fail::Syntax;
      if (s_[pos] == u',') {
        ++pos;
        continue;
      }
      if (s_[pos] != u'}') return Fail::Syntax;
      ++pos;
      // put() has kept keys unique as they arrived, so only the index-key reordering is left.
      order_index_keys(entries);  // already unique
      out = JsVal::object(std::move(entries));
      return Fail::None;
    }
  }

  // A repeated key replaces the earlier value and keeps the earlier position.
  static void put(Object& entries, std::unordered_map<Units, std::size_t, UnitsHash>& index,
                  Units key, JsVal v) {
    // Below kScanKeys entries a linear scan finds an earlier key. At kScanKeys, the index is built
    // from all existing entries on first use and then updated with each new key.
    // '{"a":1,"b":2,"a":3}' yields a:3, b:2.
    if (entries.size() < kScanKeys) {
      for (Entry& e : entries) {
        if (e.key == key) {
          e.value = std::move(v);
          return;
        }
      }
      entries.push_back(Entry{std::move(key), std::move(v)});
      return;
    }
    if (index.empty())
      for (std::size_t i = 0; i < entries.size(); ++i) index.emplace(entries[i].key, i);
    // One lookup both tests for the key and records the new entry's position.
    auto [it, fresh] = index.emplace(key, entries.size());
    if (!fresh) {
      entries[it->second].value = std::move(v);
      return;
    }
    entries.push_back(Entry{std::move(key), std::move(v)});
  }

  // The text is not owned, so it must outlive the Reader.
  UnitsView s_;
  // Values seen so far, summed over all nesting levels.
  std::size_t count_ = 0;
  // Reused from one number to the next, so each number does not need a fresh string.
  std::string buf_;
};

// Size and depth limits become skip refusals; Syntax becomes the bad_json error.
Result<JsVal> refusal_for(Fail f) {
  switch (f) {
    case Fail::TooLarge:
      return Refusal::skip(code::json_too_large);
    case Fail::TooDeep:
      return Refusal::skip(code::json_too_deep);
    default:
      return Refusal::error(code::bad_json);
  }
}

}  // namespace

// Reads one value at `pos` and leaves `pos` just after it without looking at what follows, so a
// value can be read from longer text. Each call makes a new Reader, so the value count starts at
// zero.
Result<JsVal> parse_json_value(UnitsView text, std::size_t& pos) {
  Reader r(text);
  JsVal v;
  if (Fail f = r.value(pos, 0, v); f != Fail::None) return refusal_for(f);
  return v;
}

Result<JsVal> parse_json(UnitsView text) {
  Reader r(text);
  std::size_t pos = 0;
  JsVal v;
  if (Fail f = r.value(pos, 0, v); f != Fail::None) return refusal_for(f);
  r.skip_ws(pos);
  // As with JSON.parse, only whitespace may follow the value.
  if (pos != text.size()) return Refusal::error(code::bad_json);
  return v;
}

// Accepts a canonical decimal from 0 to 4294967294, with no leading zero except in '0' itself. The
// ten-digit cap keeps the 64-bit sum from overflowing. '007' and '4294967295' are rejected.
bool array_index(UnitsView key, std::uint32_t* index) noexcept {
  if (key.empty() || key.size() > 10) return false;
  if (key[0] == u'0' && key.size() > 1) return false;
  std::uint64_t n = 0;
  for (char16_t u : key) {
    if (!is_digit(u)) return false;
    n = n * 10 + (u - u'0');
  }
  if (n > 4294967294ULL) return false;
  if (index) *index = static_cast<std::uint32_t>(n);
  return true;
}

void v8_order(Object& entries) {
  // De-duplicate: the later value replaces the earlier one, which keeps its position.
  if (entries.size() > 1) {
    Object unique;
    std::unordered_map<Units, std::size_t, UnitsHash> seen;
    bool dup = false;
    // Small objects compare every pair. Larger ones use the hash set, which is cleared so the
    // rebuild below starts empty.
    if (entries.size() <= kScanKeys) {
      for (std::size_t i = 1; i < entries.size() && !dup; ++i)
        for (std::size_t j = 0; j < i && !dup; ++j) dup = entries[i].key == entries[j].key;
    } else {
      for (std::size_t i = 0; i < entries.size() && !dup; ++i)
        dup = !seen.emplace(entries[i].key, i).second;
      seen.clear();
    }
    if (dup) {
      unique.reserve(entries.size());
      for (Entry& e : entries) {
        // `seen` maps each key to its slot in `unique`, so a later duplicate overwrites the value
        // at the first key's position: a:1, b:2, a:3 becomes a:3, b:2.
        auto [it, fresh] = seen.emplace(e.key, unique.size());
        if (fresh)
          unique.push_back(std::move(e));
        else
          unique[it->second].value = std::move(e.value);
      }
      entries = std::move(unique);
    }
  }
  // Runs whether or not anything was removed.
  order_index_keys(entries);
}

}  // namespace morvid
