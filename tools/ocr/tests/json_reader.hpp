// Test support: a small JSON reader for checking the worker's answers.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace morvid::testing {

// Appends code point `c` (at most U+10FFFF) to `out` as UTF-8.
inline void append_utf8(std::string& out, std::uint32_t c) {
  // The branch follows the code point's size: one byte below 0x80, two below 0x800, three below
  // 0x10000, four otherwise. For example 0xE9 gives 0xC0|3 = 0xC3 and then 0x80|0x29 = 0xA9.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A parsed value. Object keeps members in input order and keeps duplicate keys.
struct Json {
  using Array = std::vector<Json>;
  using Object = std::vector<std::pair<std::string, Json>>;
  std::variant<std::nullptr_t, bool, double, std::string, Array, Object> v;

  // Searches linearly and returns the first member whose key matches. It returns null when the
  // value is not an object or the key is absent.
  const Json* get(std::string_view key) const {
    if (const auto* o = std::get_if<Object>(&v)) {
      for (const auto& [k, value] : *o) {
        if (k == key) return &value;
      }
    }
    return nullptr;
  }
  // Each accessor returns null when the value holds a different kind.
  const std::string* text() const { return std::get_if<std::string>(&v); }
  const double* number() const { return std::get_if<double>(&v); }
  const Array* array() const { return std::get_if<Array>(&v); }
  const Object* object() const { return std::get_if<Object>(&v); }
};

class JsonReader {
 public:
  // The value `text` holds, or nothing when it is not exactly one JSON value.
  static std::optional<Json> parse(std::string_view text) {
    // Starts at depth 0. Trailing whitespace is allowed, but any other leftover character makes
    // the whole parse fail.
    JsonReader r(text);
    auto value = r.value(0);
    r.blanks();
    if (!value || r.pos_ != text.size()) return std::nullopt;
    return value;
  }

 private:
  explicit JsonReader(std::string_view s) : s_(s) {}

  // Only these four characters count as whitespace.
  void blanks() {
    while (pos_ < s_.size() &&
           (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) {
      ++pos_;
    }
  }
  // Skips whitespace first, so callers never need to call blanks before expecting punctuation.
  bool eat(char c) {
    blanks();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // Does not skip whitespace. value calls blanks before trying the literals.
  bool word(std::string_view w) {
    if (s_.substr(pos_, w.size()) != w) return false;
    pos_ += w.size();
    return true;
  }

  std::optional<Json> value(int depth) {
    // Nesting deeper than 64 levels fails instead of recursing further.
    if (depth > 64) return std::nullopt;
    blanks();
    if (pos_ >= s_.size()) return std::nullopt;
    const char c = s_[pos_];
    if (c == '{') return object(depth);
    if (c == '[') return array(depth);
    if (c == '"') {
      auto s = string();
      if (!s) return std::nullopt;
      return Json{std::move(*s)};
    }
    if (word("true")) return Json{true};
    if (word("false")) return Json{false};
    if (word("null")) return Json{nullptr};
    return number();
  }

  // Takes the longest run of number characters, then requires strtod to consume all of it. A run
  // such as "1-2" therefore fails rather than parsing as 1.
  std::optional<Json> number() {
    const std::size_t start = pos_;
    while (pos_ < s_.size() &&
           std::string_view("+-0123456789.eE").find(s_[pos_]) != std::string_view::npos) {
      ++pos_;
    }
    if (start == pos_) return std::nullopt;
    const std::string text(s_.substr(start, pos_ - start));
    char* end = nullptr;
    const double d = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return std::nullopt;
    return Json{d};
  }

  // Reads exactly four hex digits of either case. For example "00e9" gives 0xE9. Too few
  // characters or a non-hex digit fails.
  std::optional<std::uint32_t> hex4() {
    if (pos_ + 4 > s_.size()) return std::nullopt;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = s_[pos_++];
      v <<= 4;
      if (h >= '0' && h <= '9')
        v |= static_cast<std::uint32_t>(h - '0');
      else if (h >= 'a' && h <= 'f')
        v |= static_cast<std::uint32_t>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        v |= static_cast<std::uint32_t>(h - 'A' + 10);
      else
        return std::nullopt;
    }
    return v;
  }

  std::optional<std::string> string() {
    if (!eat('"')) return std::nullopt;
    std::string out;
    while (pos_ < s_.size()) {
      const char c = s_[pos_++];
      if (c == '"') return out;
      // Raw control characters must be escaped inside strings. Bytes of 0x80 and above are copied
      // unchanged.
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= s_.size()) return std::nullopt;
      const char e = s_[pos_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          auto u = hex4();
          if (!u) return std::nullopt;
          std::uint32_t cp = *u;
          if (cp >= 0xD800 && cp < 0xDC00 && word("\\u")) {
            auto lo = hex4();
            if (!lo) return std::nullopt;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
          }
          append_utf8(out, cp);
          break;
        }
        default:
          return std::nullopt;
      }
    }
    // The input ended before the closing quote.
    return std::nullopt;
  }

  std::optional<Json> array(int depth) {
    // value has already seen the '[' here. An empty array is accepted, and a trailing comma fails
    // because value rejects ']'.
    eat('[');
    Json::Array items;
    if (eat(']')) return Json{std::move(items)};
    do {
      auto v = value(depth + 1);
      if (!v) return std::nullopt;
      items.push_back(std::move(*v));
    } while (eat(','));
    if (!eat(']')) return std::nullopt;
    return Json{std::move(items)};
  }

  std::optional<Json> object(int depth) {
    // Keys must be strings. Duplicate keys are all kept, in order.
    eat('{');
    Json::Object entries;
    if (eat('}')) return Json{std::move(entries)};
    do {
      blanks();
      auto k = string();
      if (!k || !eat(':')) return std::nullopt;
      auto v = value(depth + 1);
      if (!v) return std::nullopt;
      entries.emplace_back(std::move(*k), std::move(*v));
    } while (eat(','));
    if (!eat('}')) return std::nullopt;
    return Json{std::move(entries)};
  }

  // A view into the text passed to parse. The reader lives only inside parse, so the text outlives
  // it.
  std::string_view s_;
  std::size_t pos_ = 0;
};

}  // namespace morvid::testing
