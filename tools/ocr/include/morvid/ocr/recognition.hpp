// What the recognition layer gives for one image, and the interface it offers to the worker.
//
// Rectangles are normalised (0 to 1 on both axes) with the origin at the lower-left corner and y
// growing upwards. Texts are UTF-8; character ranges are byte ranges into them.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace morvid::ocr {

// A rectangle as origin and size. The accessors read it the way rectangle functions do: a
// negative size extends from the origin the other way, and width and height are never negative.
struct NormRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double min_x() const { return width < 0 ? x + width : x; }
  double min_y() const { return height < 0 ? y + height : y; }
  double max_y() const { return height < 0 ? y : y + height; }
  double abs_width() const { return std::fabs(width); }
  double abs_height() const { return std::fabs(height); }
};

// One reading of an observation.
struct Candidate {
  std::string text;
  float confidence = 0;
  // The rectangle of text[begin, end) (byte offsets on character boundaries), or nothing when
  // the recogniser has none or the query fails.
  std::function<std::optional<NormRect>(std::size_t begin, std::size_t end)> box_for_range;
};

// One recognised piece of text, usually a line.
struct Observation {
  NormRect box;
  std::vector<Candidate> candidates;  // best first; only the first is used
};

// The bitmap's size in pixels and the observations in the recogniser's order.
struct Page {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::vector<Observation> observations;
};

// The file could not be loaded as an image, or no bitmap could be made from it.
struct Unreadable {};

// Running the recogniser failed; domain and code identify the failure.
struct RecognitionFailure {
  std::string domain;
  std::int64_t code = 0;
};

using Recognition = std::variant<Page, Unreadable, RecognitionFailure>;

enum class RecognitionLevel { kAccurate = 0, kFast = 1 };

// The settings of one recognition request.
struct RecognitionRequest {
  RecognitionLevel level = RecognitionLevel::kAccurate;
  bool uses_language_correction = false;
  float minimum_text_height = 0.008f;  // fraction of the image height
};

// The worker's request: the fast level when asked for, language correction off, no text lower
// than 0.008 of the image height.
RecognitionRequest request_for(bool fast_level);

class Recognizer {
 public:
  virtual ~Recognizer() = default;
  // Loads the image at `path` and recognises its text. Never throws; every failure is one of
  // the Recognition alternatives.
  virtual Recognition recognize(std::string_view path, const RecognitionRequest& request) = 0;
};

}  // namespace morvid::ocr
