// The line protocol: reading paths, trimming them, answering each in order.
#include "morvid/ocr/worker.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "json_writer.hpp"
#include "morvid/ocr/answer.hpp"

namespace morvid::ocr {

// Every mode reads with language correction off; only the level depends on the flag.
RecognitionRequest request_for(bool fast_level) {
  RecognitionRequest r;
  r.level = fast_level ? RecognitionLevel::kFast : RecognitionLevel::kAccurate;
  r.uses_language_correction = false;
  r.minimum_text_height = 0.008f;
  return r;
}

// Only an argument exactly equal to "--fast" counts, wherever it stands in the list.
bool has_fast_flag(std::span<const std::string_view> args) {
  for (const std::string_view a : args) {
    if (a == "--fast") return true;
  }
  return false;
}

// Trims Unicode white space, not just ASCII, from both ends by decoding UTF-8. Trimming stops at
// the first ill-formed sequence, so invalid bytes stay in the path and the caller's UTF-8 check
// still rejects it.
std::string_view trim_path_line(std::string_view line) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(line.data());
  const auto length = static_cast<std::int64_t>(line.size());
  std::int64_t begin = 0;
  while (begin < length) {
    std::int64_t next = begin;
    UChar32 c = 0;
    U8_NEXT(s, next, length, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    begin = next;
  }
  std::int64_t end = length;
  while (end > begin) {
    // Back over at most three continuation bytes to where the last character would start.
    std::int64_t start = end - 1;
    while (start > begin && end - start < 4 && (s[start] & 0xC0) == 0x80) --start;
    std::int64_t next = start;
    UChar32 c = 0;
    U8_NEXT(s, next, end, c);
    // A trailing U+3000 (E3 80 80) is found by backing over its two continuation bytes to E3. It
    // decodes to one white-space character ending exactly at end, so end moves back three bytes. A
    // lone continuation byte fails the next != end test and stops the trim.
    if (c < 0 || next != end || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    end = start;
  }
  return line.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

namespace {

bool all_ascii_blanks(std::string_view bytes) {
  for (const char c : bytes) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\v' && c != '\f') return false;
  }
  return true;
}

}  // namespace

// A missing reader, or a read of zero or fewer bytes, ends the input for good. Later calls return
// false without reading.
bool LineReader::refill() {
  if (ended_) return false;
  buffer_.resize(64 * 1024);
  pos_ = 0;
  const std::int64_t n = read_some_ ? read_some_(buffer_.data(), buffer_.size()) : 0;
  if (n <= 0) {
    buffer_.clear();
    ended_ = true;
    return false;
  }
  buffer_.resize(static_cast<std::size_t>(n) < buffer_.size() ? static_cast<std::size_t>(n)
                                                              : buffer_.size());
  return true;
}

// Returns each line without its '\n'. A last line without one is still returned, and nullopt comes
// only when no byte is left. Beyond max_line_ the bytes are dropped, and only whether they were
// all ASCII blanks is kept, so memory stays bounded.
std::optional<InputLine> LineReader::next() {
  InputLine line;
  bool started = false;
  for (;;) {
    if (pos_ < buffer_.size()) {
      started = true;
      const std::size_t newline = buffer_.find('\n', pos_);
      const std::size_t end = newline == std::string::npos ? buffer_.size() : newline;
      const std::string_view piece(buffer_.data() + pos_, end - pos_);
      if (!line.too_long && line.bytes.size() + piece.size() > max_line_) {
        line.too_long = true;
        // The bytes gathered so far must be checked before they are discarded.
        line.only_blanks = all_ascii_blanks(line.bytes);
        line.bytes = std::string();
      }
      if (line.too_long) {
        line.only_blanks = line.only_blanks && all_ascii_blanks(piece);
      } else {
        line.bytes.append(piece);
      }
      if (newline != std::string::npos) {
        pos_ = newline + 1;
        return line;
      }
      pos_ = end;
    }
    if (!refill()) {
      if (started) return line;
      return std::nullopt;
    }
  }
}

// Each line gets exactly one answer line, in input order, except blank ones. Over-long or
// non-UTF-8 paths get the fallback without being recognised. Serving stops once a write fails.
void serve(LineReader& input, Recognizer& recognizer, const RecognitionRequest& request,
           const std::function<bool(std::string_view)>& write_line) {
  while (auto line = input.next()) {
    std::string answer;
    if (line->too_long) {
      if (line->only_blanks) continue;
      answer = kUnencodableFallback;
    } else {
      const std::string_view path = trim_path_line(line->bytes);
      if (path.empty()) continue;
      answer = is_valid_utf8(path) ? encode_answer(path, recognizer.recognize(path, request))
                                   : std::string(kUnencodableFallback);
    }
    answer += '\n';
    if (!write_line(answer)) return;
  }
}

// Blocks until current_parent reports a value other than parent, calling pause between checks.
void watch_parent(std::int64_t parent, const std::function<std::int64_t()>& current_parent,
                  const std::function<void()>& pause) {
  while (current_parent() == parent) pause();
}

}  // namespace morvid::ocr
