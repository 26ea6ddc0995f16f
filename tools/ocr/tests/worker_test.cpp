// The line protocol over handed-in input and a fake recogniser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morvid/ocr/answer.hpp"
#include "morvid/ocr/worker.hpp"

namespace morvid::ocr {
namespace {

// Hands out `text` at most `chunk` bytes per read.
LineReader::ReadSome source(std::string text, std::size_t chunk) {
  // The position is shared so that every copy of the returned callable advances the same counter
  // rather than its own.
  auto pos = std::make_shared<std::size_t>(0);
  return [text = std::move(text), chunk, pos](char* buffer, std::size_t size) -> std::int64_t {
    // Each read hands out the smallest of the chunk, the caller's buffer and what remains; once
    // everything is handed out this is 0, which the tests rely on to end the input.
    const std::size_t n = std::min({chunk, size, text.size() - *pos});
    text.copy(buffer, n, *pos);
    *pos += n;
    return static_cast<std::int64_t>(n);
  };
}

// Drains the reader until next() gives an empty optional, keeping each line in order.
std::vector<InputLine> all_lines(LineReader reader) {
  std::vector<InputLine> out;
  while (auto l = reader.next()) out.push_back(*l);
  return out;
}

// Trimming stops at the first byte from each end that is not a blank, so text between two kept
// bytes survives even when it holds spaces; an all-blank or empty line trims to empty.
TEST(TrimPathLine, StripsUnicodeWhiteSpaceAtBothEnds) {
  const struct {
    const char* line;
    const char* path;
  } cases[] = {
      {"  /tmp/a.png  ", "/tmp/a.png"},
      {"\t/tmp/a b.png\r", "/tmp/a b.png"},
      {"\xC2\xA0\xE3\x80\x80/p\xE2\x80\xA8\xC2\x85\x0B\x0C", "/p"},  // NBSP, U+3000, LS, NEL
      {"\xE2\x80\x8B/p\xE2\x80\x8B", "\xE2\x80\x8B/p\xE2\x80\x8B"},  // zero-width space stays
      {"\xFF /p \xFF", "\xFF /p \xFF"},                              // bad bytes are not blanks
      {" /p \xA0", "/p \xA0"},                                       // nor is a lone trail byte
      {"   \t \r", ""},
      {"", ""},
  };
  // The raw line is streamed into the failure message so a failing case can be told apart.
  for (const auto& c : cases) EXPECT_EQ(trim_path_line(c.line), c.path) << c.line;
}

// Chunk 1 splits every line between reads, while 1000 hands the whole input over in one read; each
// chunk size must give the same lines.
TEST(LineReader, JoinsLinesAcrossReads) {
  for (const std::size_t chunk : {1u, 3u, 1000u}) {
    // Only line feeds separate lines: an empty line stays as an empty line and a carriage return
    // stays in the bytes, so blank handling is left to whoever consumes the lines.
    const auto lines = all_lines(LineReader(source("/a.png\n\n  \r\n/b c.png\n/last", chunk)));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].bytes, "/a.png");
    EXPECT_EQ(lines[1].bytes, "");
    EXPECT_EQ(lines[2].bytes, "  \r");
    EXPECT_EQ(lines[3].bytes, "/b c.png");
    EXPECT_EQ(lines[4].bytes, "/last");  // no line feed before the end
  }
  // An empty input gives no line at all, and a final line feed does not start an extra empty line.
  EXPECT_TRUE(all_lines(LineReader(source("", 10))).empty());
  EXPECT_EQ(all_lines(LineReader(source("x\n", 10))).size(), 1u);
}

TEST(LineReader, DropsTheBytesOfOverlongLines) {
  // With a limit of 8 bytes, the 8-byte line passes, while the 9-byte line and the 10-blank line
  // are marked too long with their bytes dropped; only_blanks still tells whether the dropped
  // bytes were all blanks, and reading resumes normally at "ok".
  const auto lines = all_lines(LineReader(source("12345678\n123456789\n          \nok\n", 4), 8));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_FALSE(lines[0].too_long);
  EXPECT_TRUE(lines[1].too_long);
  EXPECT_FALSE(lines[1].only_blanks);
  EXPECT_TRUE(lines[1].bytes.empty());
  EXPECT_TRUE(lines[2].too_long);
  EXPECT_TRUE(lines[2].only_blanks);
  EXPECT_EQ(lines[3].bytes, "ok");
}

TEST(LineReader, AReadErrorEndsTheInput) {
  int calls = 0;
  // Returns one byte on the first call and -1 on every later one; the pending partial line "p" is
  // still delivered before the error ends the input.
  LineReader reader([&calls](char* b, std::size_t) -> std::int64_t {
    if (++calls > 1) return -1;
    b[0] = 'p';
    return 1;
  });
  const auto line = reader.next();
  ASSERT_TRUE(line);
  EXPECT_EQ(line->bytes, "p");
  EXPECT_FALSE(reader.next());
}

// Records each path and requested level, reports /missing as unreadable and gives any other path
// an empty 10 by 10 page.
class FakeRecognizer : public Recognizer {
 public:
  Recognition recognize(std::string_view path, const RecognitionRequest& request) override {
    paths.emplace_back(path);
    levels.push_back(request.level);
    if (path == "/missing") return Unreadable{};
    Page p;
    p.width = 10;
    p.height = 10;
    return p;
  }
  std::vector<std::string> paths;
  std::vector<RecognitionLevel> levels;
};

struct Served {
  std::vector<std::string> answers;
  std::vector<std::string> paths;
};

// Input arrives 5 bytes per read, and the writer callback refuses every answer once `accept`
// answers are stored, which is how a failed write is simulated.
Served serve_text(const std::string& input, bool fast = false, std::size_t max_line = 64,
                  std::size_t accept = 1000) {
  LineReader reader(source(input, 5), max_line);
  FakeRecognizer fake;
  Served out;
  serve(reader, fake, request_for(fast), [&](std::string_view a) {
    if (out.answers.size() >= accept) return false;
    out.answers.emplace_back(a);
    return true;
  });
  // Copied after serve returns, so it lists every path the recogniser was asked to open.
  out.paths = fake.paths;
  return out;
}

TEST(Serve, AnswersEachNonBlankLineInOrder) {
  // Blank lines cause neither a recogniser call nor an answer; the blanks around the first path
  // are trimmed before it is used, and each answer is one JSON object ending in a line feed.
  const Served s = serve_text("  /a.png  \n\n \t \n/missing\n/last");
  EXPECT_EQ(s.paths, (std::vector<std::string>{"/a.png", "/missing", "/last"}));
  EXPECT_EQ(s.answers, (std::vector<std::string>{R"({"file":"/a.png","w":10,"h":10,"lines":[]})"
                                                 "\n",
                                                 R"({"file":"/missing","error":"unreadable"})"
                                                 "\n",
                                                 R"({"file":"/last","w":10,"h":10,"lines":[]})"
                                                 "\n"}));
}

TEST(Serve, PathsThatCannotBeNamedInAnAnswerAreNotOpened) {
  const std::string fallback = std::string(kUnencodableFallback) + "\n";
  // None of the invalid-UTF-8 line, the 100-byte line (over the 64-byte limit) or the overlong
  // blank line reaches the recogniser; together they yield exactly two fallback answers before the
  // answer for /b.png.
  const Served s = serve_text("/a\xFF.png\n" + std::string(100, 'x') + "\n" +
                              std::string(100, ' ') + "\n/b.png\n");
  EXPECT_EQ(s.paths, (std::vector<std::string>{"/b.png"}));
  ASSERT_EQ(s.answers.size(), 3u);
  EXPECT_EQ(s.answers[0], fallback);
  EXPECT_EQ(s.answers[1], fallback);
  EXPECT_EQ(s.answers[2], R"({"file":"/b.png","w":10,"h":10,"lines":[]})"
                          "\n");
}

TEST(Serve, StopsWhenAnswersCannotBeWritten) {
  // With accept = 1 the first answer is stored and the second refused, so serving stops after /2
  // has been recognised.
  const Served s = serve_text("/1\n/2\n/3\n", false, 64, 1);
  EXPECT_EQ(s.answers.size(), 1u);
  EXPECT_EQ(s.paths, (std::vector<std::string>{"/1", "/2"}));  // /3 is never read
}

TEST(Request, FastFlagPicksTheLevel) {
  // Only an argument equal to "--fast" counts; near misses such as "-fast" or "--fast=1" do not.
  const std::vector<std::string_view> none{"--slow", "-fast", "--fast=1"};
  const std::vector<std::string_view> some{"x", "--fast", "y"};
  EXPECT_FALSE(has_fast_flag(none));
  EXPECT_TRUE(has_fast_flag(some));
  EXPECT_EQ(request_for(false).level, RecognitionLevel::kAccurate);
  EXPECT_EQ(request_for(true).level, RecognitionLevel::kFast);
  for (const bool fast : {false, true}) {
    EXPECT_FALSE(request_for(fast).uses_language_correction);
    EXPECT_EQ(request_for(fast).minimum_text_height, 0.008f);
  }
}

TEST(WatchParent, ReturnsOnceTheParentChanges) {
  // The fake lookup returns 40 three times and then 1 for every later call; the test expects one
  // pause for each reading that still shows the original parent, so three pauses, then a return.
  std::vector<std::int64_t> parents{40, 40, 40, 1};
  std::size_t i = 0;
  int pauses = 0;
  watch_parent(
      40, [&] { return parents[std::min(i++, parents.size() - 1)]; }, [&] { ++pauses; });
  EXPECT_EQ(pauses, 3);
}

}  // namespace
}  // namespace morvid::ocr
