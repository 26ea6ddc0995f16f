// Word split: lone spaces separate words, "at" counts user-perceived characters, and words
// whose rectangle the recogniser cannot give are dropped.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "morvid/ocr/words.hpp"

namespace morvid::ocr {
namespace {

struct Split {
  std::string text;
  std::int64_t at;
  friend bool operator==(const Split&, const Split&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Split& s) {
    return os << '"' << s.text << "\"@" << s.at;
  }
};

// A candidate that gives a rectangle for every range and records what it was asked.
Candidate candidate(std::string text, std::vector<std::pair<std::size_t, std::size_t>>* asked) {
  Candidate c;
  c.text = std::move(text);
  c.box_for_range = [asked](std::size_t b, std::size_t e) -> std::optional<NormRect> {
    if (asked) asked->emplace_back(b, e);
    return NormRect{0, 0, 0.5, 0.5};
  };
  return c;
}

std::vector<Split> splits(const std::string& text) {
  std::vector<Split> out;
  for (const Word& w : split_words(candidate(text, nullptr), 100, 100)) {
    out.push_back({w.text, w.at});
  }
  return out;
}

TEST(SplitWords, CountsCharactersNotBytes) {
  const struct {
    const char* text;
    std::vector<Split> words;
  } cases[] = {
      {"Total  12.50", {{"Total", 0}, {"12.50", 7}}},
      {"  hi  ", {{"hi", 2}}},
      {"", {}},
      {"     ", {}},
      // A woman technologist: five code points, one character.
      {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB done",
       {{"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", 0}, {"done", 2}}},
      // Two flags, then a word.
      {"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA ok",
       {{"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 0}, {"ok", 3}}},
      // e + combining acute is one character; so is a Hangul syllable spelled in jamo.
      {"caf"
       "e\xCC\x81 \xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8 x",
       {{"caf"
         "e\xCC\x81",
         0},
        {"\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", 5},
        {"x", 7}}},
      // Only a lone U+0020 separates: tab, no-break space, ideographic space and a space
      // carrying a combining mark are part of words.
      {"a\tb c", {{"a\tb", 0}, {"c", 4}}},
      {"a\xC2\xA0"
       "b\xE3\x80\x80"
       "c d",
       {{"a\xC2\xA0"
         "b\xE3\x80\x80"
         "c",
         0},
        {"d", 6}}},
      {"a \xCC\x81"
       "b c",
       {{"a \xCC\x81"
         "b",
         0},
        {"c", 4}}},
      // CR LF is one character.
      {"\r\nx y", {{"\r\nx", 0}, {"y", 3}}},
  };
  for (const auto& c : cases) EXPECT_EQ(splits(c.text), c.words) << c.text;
}

TEST(SplitWords, AsksForEachWordsByteRange) {
  std::vector<std::pair<std::size_t, std::size_t>> asked;
  split_words(candidate("\xC3\xA9t\xC3\xA9  l\xC3\xA0", &asked), 10, 10);
  EXPECT_EQ(asked, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 5}, {7, 10}}));
}

TEST(SplitWords, LeavesOutWordsWithoutARectangle) {
  Candidate c;
  c.text = "keep drop keep";
  c.box_for_range = [](std::size_t b, std::size_t) -> std::optional<NormRect> {
    if (b == 5) return std::nullopt;
    return NormRect{0.5, 0.5, 0.25, 0.25};
  };
  const auto words = split_words(c, 200, 100);
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].at, 0);
  EXPECT_EQ(words[1].text, "keep");
  EXPECT_EQ(words[1].at, 10);
  EXPECT_EQ(words[1].box, (PixelBox{100, 25, 50, 25}));

  c.box_for_range = nullptr;  // a recogniser that offers no ranges at all
  EXPECT_TRUE(split_words(c, 200, 100).empty());
}

TEST(SplitWords, IllFormedBytesCountOneCharacterEach) {
  EXPECT_EQ(splits("\xFF\xFE ab \xE2\x82"),
            (std::vector<Split>{{"\xFF\xFE", 0}, {"ab", 3}, {"\xE2\x82", 6}}));
}

TEST(GraphemeBoundaries, RunFromZeroToTheEnd) {
  EXPECT_EQ(grapheme_boundaries(""), (std::vector<std::size_t>{0}));
  EXPECT_EQ(grapheme_boundaries("ab"), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(grapheme_boundaries("e\xCC\x81x"), (std::vector<std::size_t>{0, 3, 4}));
}

}  // namespace
}  // namespace morvid::ocr
