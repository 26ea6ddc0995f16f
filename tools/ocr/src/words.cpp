#include "morvid/ocr/words.hpp"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <memory>

namespace morvid::ocr {

namespace {

struct BreakIteratorCloser {
  void operator()(UBreakIterator* b) const { ubrk_close(b); }
};

// One character break iterator per thread; opening one costs far more than a line's work.
UBreakIterator* character_breaks() {
  thread_local std::unique_ptr<UBreakIterator, BreakIteratorCloser> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* b = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    if (U_FAILURE(status)) b = nullptr;
    return std::unique_ptr<UBreakIterator, BreakIteratorCloser>(b);
  }();
  return iterator.get();
}

bool is_lone_space(std::string_view text, std::size_t begin, std::size_t end) {
  return end == begin + 1 && text[begin] == ' ';
}

}  // namespace

std::vector<std::size_t> grapheme_boundaries(std::string_view text) {
  std::vector<std::size_t> out{0};
  if (text.empty()) return out;
  UBreakIterator* breaks = character_breaks();
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
  if (breaks && U_SUCCESS(status)) ubrk_setUText(breaks, ut, &status);
  if (!breaks || U_FAILURE(status)) {
    // Without ICU every byte would have to count; that never happens with a working ICU, but
    // the answer must still be well-formed.
    utext_close(ut);
    for (std::size_t i = 1; i <= text.size(); ++i) out.push_back(i);
    return out;
  }
  for (std::int32_t b = ubrk_next(breaks); b != UBRK_DONE; b = ubrk_next(breaks)) {
    const auto offset = static_cast<std::size_t>(b);
    if (offset > out.back() && offset <= text.size()) out.push_back(offset);
  }
  if (out.back() != text.size()) out.push_back(text.size());
  // Detach the iterator from the text before the text goes away.
  ubrk_setText(breaks, nullptr, 0, &status);
  utext_close(ut);
  return out;
}

std::vector<Word> split_words(const Candidate& candidate, std::int64_t image_width,
                              std::int64_t image_height) {
  std::vector<Word> words;
  const std::string_view text = candidate.text;
  const std::vector<std::size_t> b = grapheme_boundaries(text);
  const std::size_t count = b.size() - 1;  // characters
  std::size_t i = 0;
  while (i < count) {
    if (is_lone_space(text, b[i], b[i + 1])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < count && !is_lone_space(text, b[j], b[j + 1])) ++j;
    std::optional<NormRect> rect;
    if (candidate.box_for_range) rect = candidate.box_for_range(b[i], b[j]);
    if (rect) {
      words.push_back(Word{std::string(text.substr(b[i], b[j] - b[i])),
                           box(*rect, image_width, image_height), static_cast<std::int64_t>(i)});
    }
    i = j;
  }
  return words;
}

}  // namespace morvid::ocr
