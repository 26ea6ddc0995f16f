// A compact JSON writer that refuses what JSON cannot carry: text that is not well-formed UTF-8
// and numbers that are not finite. After a refusal ok() stays false.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvid::ocr {

class JsonWriter {
 public:
  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  void key(std::string_view k);
  void string(std::string_view s);
  void integer(std::int64_t v);
  void number(double v);

  bool ok() const { return ok_; }
  const std::string& text() const { return out_; }

 private:
  void open(char c);
  void close(char c);
  void separate();

  std::string out_;
  std::vector<bool> first_;  // per open container: nothing written in it yet
  bool after_key_ = false;
  bool ok_ = true;
};

// True when `s` is well-formed UTF-8 (no surrogates, no overlong forms, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view s);

}  // namespace morvid::ocr
