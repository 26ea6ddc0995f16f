/*
 * Builds the worker's JSON answer for one path from a Recognition. write_answer chooses the page,
 * recognition-failure or unreadable shape from the variant, and write_line writes each
 * observation's first candidate with its pixel box and the words split_words finds in it. When the
 * writer's ok() is false, encode_answer tries a smaller error object naming the path, then the
 * constant fallback.
 */
#include "morvid/ocr/answer.hpp"

#include <cmath>

#include "json_writer.hpp"
#include "morvid/ocr/words.hpp"

namespace morvid::ocr {

namespace {

void write_box(JsonWriter& j, const PixelBox& b) {
  j.begin_array();
  for (const std::int64_t v : b) j.integer(v);
  j.end_array();
}

void write_line(JsonWriter& j, const Observation& o, const Candidate& best, const Page& page) {
  j.begin_object();
  j.key("text");
  j.string(best.text);
  j.key("conf");
  const auto conf = static_cast<double>(best.confidence);
  // JSON has no NaN or infinity, so a non-finite confidence is written as 0.
  if (std::isfinite(conf)) {
    j.number(conf);
  } else {
    j.integer(0);
  }
  j.key("box");
  write_box(j, box(o.box, page.width, page.height));
  j.key("words");
  j.begin_array();
  // Word boxes are measured against the same page size as the line box, so both share one pixel
  // frame.
  for (const Word& w : split_words(best, page.width, page.height)) {
    j.begin_object();
    j.key("text");
    j.string(w.text);
    j.key("box");
    write_box(j, w.box);
    j.key("at");
    j.integer(w.at);
    j.end_object();
  }
  j.end_array();
  j.end_object();
}

void write_answer(JsonWriter& j, std::string_view path, const Recognition& recognition) {
  j.begin_object();
  j.key("file");
  j.string(path);
  if (const auto* page = std::get_if<Page>(&recognition)) {
    j.key("w");
    j.integer(page->width);
    j.key("h");
    j.integer(page->height);
    j.key("lines");
    j.begin_array();
    for (const Observation& o : page->observations) {
      if (o.candidates.empty()) continue;  // nothing was read there
      write_line(j, o, o.candidates.front(), *page);
    }
    j.end_array();
  } else if (const auto* failure = std::get_if<RecognitionFailure>(&recognition)) {
    j.key("error");
    j.string("recognition failed");
    j.key("domain");
    j.string(failure->domain);
    j.key("code");
    j.integer(failure->code);
  } else {
    j.key("error");
    j.string("unreadable");
  }
  j.end_object();
}

}  // namespace

std::string encode_answer(std::string_view path, const Recognition& recognition) {
  JsonWriter full;
  write_answer(full, path, recognition);
  if (full.ok()) return full.text();
  // This object still names the path, so a path the writer cannot encode makes it fail too and
  // leads to the constant.
  JsonWriter fallback;
  fallback.begin_object();
  fallback.key("file");
  fallback.string(path);
  fallback.key("error");
  fallback.string("unencodable result");
  fallback.end_object();
  if (fallback.ok()) return fallback.text();
  return std::string(kUnencodableFallback);
}

}  // namespace morvid::ocr
