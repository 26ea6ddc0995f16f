// Splitting a line's text into words, counted in user-perceived characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "morvid/ocr/pixel_box.hpp"
#include "morvid/ocr/recognition.hpp"

namespace morvid::ocr {

struct Word {
  std::string text;
  PixelBox box{};
  std::int64_t at = 0;  // characters (extended grapheme clusters) before the word in the line
};

// Byte offsets of the extended grapheme cluster boundaries of `text`, from 0 to text.size().
// Ill-formed UTF-8 counts one character per maximal ill-formed subsequence.
std::vector<std::size_t> grapheme_boundaries(std::string_view text);

// The words of the candidate's text: runs of characters other than a lone U+0020 SPACE (a space
// with combining marks on it, a tab or any other space belongs to a word). A word whose
// rectangle the candidate cannot give is left out.
std::vector<Word> split_words(const Candidate& candidate, std::int64_t image_width,
                              std::int64_t image_height);

}  // namespace morvid::ocr
