// The recognition layer on Linux: images loaded with Leptonica, text read by Tesseract.
#pragma once

#include <memory>

#include <leptonica/allheaders.h>

#include "morvid/ocr/recognition.hpp"

namespace morvid::ocr {

// Failures of the recogniser are reported with this domain and one of these codes.
inline constexpr std::string_view kTesseractDomain = "morvid.tesseract";
inline constexpr std::int64_t kEngineUnavailable =
    1;  // the engine or its English data failed to load
inline constexpr std::int64_t kRecognitionError = 2;  // the engine failed on this image
inline constexpr std::int64_t kImageTooLarge = 3;     // a side beyond what the engine takes

// Files over this size and bitmaps over this many pixels cannot be loaded (they are answered as
// unreadable): a screenshot of several large displays stays far below both.
inline constexpr std::int64_t kMaxImageFileBytes = std::int64_t{512} << 20;
inline constexpr std::int64_t kMaxImagePixels = std::int64_t{200} * 1000 * 1000;

// How images are handed to the engine: as they are; whole, prepared as a screenshot (grey, dark
// text on light, small text scaled up; see screen_image.hpp); or as screenshots are read by
// default, line by line, each line found on its own ground and prepared on its own (see
// ink_map.hpp and text_lines.hpp), falling back to the whole prepared image when no ground can
// be found. Positions are always reported in the pixels of the original image.
enum class Preprocessing { kNone, kWholeScreen, kScreen };

// Observations are text lines; a line's single candidate is its text (words joined by one
// space), its mean confidence scaled to 0..1, and character-range rectangles that are the union
// of the boxes of the symbols in the range. The engine is loaded on first use and kept.
class TesseractRecognizer final : public Recognizer {
 public:
  explicit TesseractRecognizer(Preprocessing preprocessing = Preprocessing::kScreen);
  ~TesseractRecognizer() override;
  Recognition recognize(std::string_view path, const RecognitionRequest& request) override;

 private:
  struct Engine;
  // Loads the English data with the request's settings; nothing when that fails.
  static std::unique_ptr<Engine> start_engine(const RecognitionRequest& request,
                                              Preprocessing preprocessing);
  Recognition recognize_bitmap(PIX* pix, const RecognitionRequest& request);

  Preprocessing preprocessing_;
  std::unique_ptr<Engine> engine_;
};

}  // namespace morvid::ocr
