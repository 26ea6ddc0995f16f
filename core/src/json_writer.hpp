// A small writer of compact JSON objects whose keys come out in ascending byte order, as the
// store's reports are written.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace morvid::core::json {

// Appends `text` as a JSON string: quotes, escapes, and U+FFFD in place of bytes that are not
// UTF-8, so the output is always valid JSON whatever the input.
void append_string(std::string& out, std::string_view text);
// Appends a finite number in its shortest round-trip form; NaN and infinities are written as 0
// (JSON has no spelling for them).
void append_number(std::string& out, double v);

class Object {
 public:
  Object& set(std::string key, double v);
  Object& set(std::string key, std::uint64_t v);
  Object& set(std::string key, std::int64_t v);
  Object& set(std::string key, bool v);
  Object& set(std::string key, std::string_view v);
  Object& set(std::string key, const char* v) { return set(std::move(key), std::string_view(v)); }
  Object& set(std::string key, const Object& v);

  // The compact text, keys in ascending byte order.
  std::string text() const;

 private:
  std::map<std::string, std::string> fields_;  // key -> rendered value; std::string orders by byte
};

}  // namespace morvid::core::json
