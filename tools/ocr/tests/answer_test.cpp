// The JSON answers: shapes, number forms, escaping, and the fall-backs for what JSON cannot hold.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "morvid/ocr/answer.hpp"

namespace morvid::ocr {
namespace {

// Wraps one candidate in an observation, so each test line has exactly one reading; its
// box_for_range shifts right from the line's x by 0.1 per byte offset and keeps the line's y and
// height.
Observation line(std::string text, float confidence, NormRect rect) {
  Observation o;
  o.box = rect;
  Candidate c;
  c.text = std::move(text);
  c.confidence = confidence;
  // Each character range maps to a slice of the line's box, one tenth per byte.
  c.box_for_range = [rect](std::size_t b, std::size_t e) -> std::optional<NormRect> {
    return NormRect{rect.x + 0.1 * static_cast<double>(b), rect.y, 0.1 * static_cast<double>(e - b),
                    rect.height};
  };
  o.candidates.push_back(std::move(c));
  return o;
}

Page page(std::vector<Observation> observations) {
  Page p;
  p.width = 100;
  p.height = 50;
  p.observations = std::move(observations);
  return p;
}

TEST(EncodeAnswer, ResultWithLinesAndWords) {
  // On the 100x50 page the rect {0, 0.5, 0.5, 0.5} becomes box [0,0,50,25], the y measured from
  // the top as (1 - 0.5 - 0.5) * 50 = 0. Bytes 0..2 give "ab" x 0 and width 20. Byte 4 gives "c" x
  // 40 and width 10. Words split at runs of spaces, and "at" is the word's byte offset.
  const Recognition r = page({line("ab  c", 1.0f, {0, 0.5, 0.5, 0.5})});
  EXPECT_EQ(encode_answer("/tmp/a.png", r),
            R"({"file":"/tmp/a.png","w":100,"h":50,"lines":[{"text":"ab  c","conf":1,)"
            R"("box":[0,0,50,25],"words":[{"text":"ab","box":[0,0,20,25],"at":0},)"
            R"({"text":"c","box":[40,0,10,25],"at":4}]}]})");
}

TEST(EncodeAnswer, ConfidenceIsTheWidenedFloatOrZero) {
  // Cuts out the digits between "conf": and the next comma of the encoded answer.
  const auto conf_of = [](float c) {
    const std::string a = encode_answer("p", page({line("x", c, {0, 0, 1, 1})}));
    const auto at = a.find("\"conf\":") + 7;
    return a.substr(at, a.find(',', at) - at);
  };
  EXPECT_EQ(conf_of(0.5f), "0.5");
  // 0.9f is first widened to double, so its full double digits appear rather than 0.9. NaN and
  // both infinities are written as 0.
  EXPECT_EQ(conf_of(0.9f), "0.8999999761581421");
  EXPECT_EQ(conf_of(0.0f), "0");
  EXPECT_EQ(conf_of(std::numeric_limits<float>::quiet_NaN()), "0");
  EXPECT_EQ(conf_of(std::numeric_limits<float>::infinity()), "0");
  EXPECT_EQ(conf_of(-std::numeric_limits<float>::infinity()), "0");
}

TEST(EncodeAnswer, EmptyPagesAndObservationsWithoutCandidates) {
  EXPECT_EQ(encode_answer("p", page({})), R"({"file":"p","w":100,"h":50,"lines":[]})");
  Observation empty;
  empty.box = {0, 0, 1, 1};
  // The observation without candidates yields no line at all. The candidate with empty text still
  // yields a line, with an empty words array.
  EXPECT_EQ(encode_answer("p", page({empty, line("", 0.25f, {0, 0, 1, 1})})),
            R"({"file":"p","w":100,"h":50,"lines":[{"text":"","conf":0.25,"box":[0,0,100,50],)"
            R"("words":[]}]})");
}

TEST(EncodeAnswer, Failures) {
  // Failure answers keep the file but carry no w, h or lines.
  EXPECT_EQ(encode_answer("/x.png", Unreadable{}), R"({"file":"/x.png","error":"unreadable"})");
  EXPECT_EQ(
      encode_answer("/x.png", RecognitionFailure{"morvid.tesseract", 2}),
      R"({"file":"/x.png","error":"recognition failed","domain":"morvid.tesseract","code":2})");
}

TEST(EncodeAnswer, EscapesWhatJsonRequires) {
  // The explicit length of 15 keeps the embedded NUL byte. Bytes below 0x20 are escaped, with \n
  // and \t in short form. The slash, U+2028 and DEL are passed through unescaped.
  EXPECT_EQ(encode_answer(std::string("a\"b\\c\n\t\x01\x1f\0/\xE2\x80\xA8\x7f", 15), Unreadable{}),
            "{\"file\":\"a\\\"b\\\\c\\n\\t\\u0001\\u001f\\u0000/\xE2\x80\xA8\x7f\","
            "\"error\":\"unreadable\"}");
}

TEST(EncodeAnswer, TextThatIsNotUtf8CannotBeEncoded) {
  // Invalid UTF-8 anywhere in the recognised text or a failure's domain replaces the whole answer
  // with this error, still naming the file.
  EXPECT_EQ(encode_answer("/a.png", page({line("bad\xFF", 0.5f, {0, 0, 1, 1})})),
            R"({"file":"/a.png","error":"unencodable result"})");
  EXPECT_EQ(encode_answer("/a.png", RecognitionFailure{"dom\xC0\xAF", 1}),
            R"({"file":"/a.png","error":"unencodable result"})");
  // When even the path cannot be written, only the fixed text remains.
  for (const char* path : {"/tmp/\xFF.png", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC3"}) {
    EXPECT_EQ(encode_answer(path, Unreadable{}), R"({"error":"unencodable result"})");
  }
  // The fixed fallback is exactly the 30 characters of the answer checked just above.
  EXPECT_EQ(kUnencodableFallback.size(), 30u);
}

}  // namespace
}  // namespace morvid::ocr
