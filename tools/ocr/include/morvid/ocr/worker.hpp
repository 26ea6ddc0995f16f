// The worker's line protocol: paths in on standard input, one JSON answer out per path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "morvid/ocr/recognition.hpp"

namespace morvid::ocr {

// True when one of the arguments is exactly "--fast".
bool has_fast_flag(std::span<const std::string_view> args);

// `line` without leading and trailing white space and line breaks (Unicode White_Space).
std::string_view trim_path_line(std::string_view line);

// Lines longer than this (far beyond any path a file system takes) are not kept in memory.
inline constexpr std::size_t kMaxLineBytes = 1 << 20;

struct InputLine {
  std::string bytes;        // without the line feed; empty when too_long
  bool too_long = false;    // the line exceeded the limit and its bytes were dropped
  bool only_blanks = true;  // too_long only: every byte was an ASCII blank or CR
};

// Reads lines from a byte source. `read_some` fills up to `size` bytes and returns how many, 0
// at the end of input, or -1 on an error (which ends the input too).
class LineReader {
 public:
  using ReadSome = std::function<std::int64_t(char* buffer, std::size_t size)>;
  explicit LineReader(ReadSome read_some, std::size_t max_line = kMaxLineBytes)
      : read_some_(std::move(read_some)), max_line_(max_line) {}

  // The next line; the last line counts even without a line feed. Nothing at the end.
  std::optional<InputLine> next();

 private:
  bool refill();

  ReadSome read_some_;
  std::size_t max_line_;
  std::string buffer_;
  std::size_t pos_ = 0;
  bool ended_ = false;
};

// Answers every non-blank line, in order, through `write_line` (which gets the answer with its
// line feed and must write and flush it). Returns at the end of input, or as soon as an answer
// cannot be written (nobody is reading any more). A path that is not UTF-8 cannot be named in
// any answer, so it is not even opened: its answer is kUnencodableFallback. So is the answer to
// a line too long to keep (unless it held only blanks: no answer).
void serve(LineReader& input, Recognizer& recognizer, const RecognitionRequest& request,
           const std::function<bool(std::string_view)>& write_line);

// Returns once `current_parent()` differs from `parent`, calling `pause()` between checks.
void watch_parent(std::int64_t parent, const std::function<std::int64_t()>& current_parent,
                  const std::function<void()>& pause);

}  // namespace morvid::ocr
