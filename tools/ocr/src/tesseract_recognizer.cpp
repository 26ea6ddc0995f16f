#include "tesseract_recognizer.hpp"

#include <fcntl.h>
#include <leptonica/allheaders.h>
#include <omp.h>
#include <sys/stat.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "morvid/ocr/pixel_box.hpp"
#include "ink_map.hpp"
#include "screen_image.hpp"
#include "text_lines.hpp"

namespace morvid::ocr {

namespace {

// Tesseract keeps coordinates in 16 bits.
constexpr int kMaxEngineSide = 32767;
// White around each line handed to the engine, which finds text more surely with a margin.
constexpr int kLineBorder = 10;
// At the fast level lines are scaled up less: the engine's time grows with the scale.
constexpr double kMaxFastLineUpscale = 1.5;

std::optional<std::vector<l_uint8>> read_file(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string name(path);
  // Non-blocking so that a FIFO without a writer cannot hold the worker; only regular files
  // are read.
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::vector<l_uint8>> out;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxImageFileBytes) {
    std::vector<l_uint8> data(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    bool failed = false;
    while (got < data.size()) {
      const ssize_t n = read(fd, data.data() + got, data.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failed = true;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    data.resize(got);  // a file that shrank meanwhile is read as far as it goes
    if (!failed) out = std::move(data);
  }
  close(fd);
  return out;
}

// The bitmap of an image file in memory, or nothing when it is not an image Leptonica reads or
// is too large to hold.
PixPtr decode(const std::vector<l_uint8>& data) {
  if (data.empty()) return nullptr;
  l_int32 format = 0, w = 0, h = 0, bps = 0, spp = 0, cmap = 0;
  if (pixReadHeaderMem(data.data(), data.size(), &format, &w, &h, &bps, &spp, &cmap) != 0) {
    return nullptr;
  }
  if (w <= 0 || h <= 0 || std::int64_t{w} * std::int64_t{h} > kMaxImagePixels) return nullptr;
  PixPtr pix(pixReadMem(data.data(), data.size()));
  if (!pix || pixGetWidth(pix.get()) <= 0 || pixGetHeight(pix.get()) <= 0) return nullptr;
  if (std::int64_t{pixGetWidth(pix.get())} * pixGetHeight(pix.get()) > kMaxImagePixels) {
    return nullptr;
  }
  // Transparent parts (window shadows, say) read as white paper, not as black ink.
  if (pixGetDepth(pix.get()) == 32 && pixGetSpp(pix.get()) == 4) {
    PixPtr flat(pixAlphaBlendUniform(pix.get(), 0xFFFFFF00));
    if (!flat) return nullptr;
    pix = std::move(flat);
  }
  // The engine takes binary, 8-bit grey or 32-bit colour without a colour map.
  const l_int32 depth = pixGetDepth(pix.get());
  if (pixGetColormap(pix.get()) || (depth != 1 && depth != 8 && depth != 32)) {
    PixPtr plain(pixConvertTo32(pix.get()));
    if (!plain) return nullptr;
    pix = std::move(plain);
  }
  return pix;
}

struct SymbolBox {
  std::size_t begin = 0;  // byte range in the line text
  std::size_t end = 0;
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct LineResult {
  int left = 0, top = 0, right = 0, bottom = 0;
  // The height of the line's type (ascenders to descenders as the engine fits them), which a
  // line of short letters only ("more") does not fill.
  double type_height = 0;
  float confidence = 0;
  std::string text;
  std::vector<SymbolBox> symbols;
};

std::vector<LineResult> read_lines(tesseract::TessBaseAPI& api) {
  using tesseract::RIL_SYMBOL;
  using tesseract::RIL_TEXTLINE;
  using tesseract::RIL_WORD;
  std::vector<LineResult> lines;
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (!it) return lines;
  do {
    if (it->Empty(RIL_SYMBOL)) continue;
    if (lines.empty() || it->IsAtBeginningOf(RIL_TEXTLINE)) {
      LineResult line;
      it->BoundingBox(RIL_TEXTLINE, &line.left, &line.top, &line.right, &line.bottom);
      line.confidence = it->Confidence(RIL_TEXTLINE);
      float row_height = 0, descenders = 0, ascenders = 0;
      it->RowAttributes(&row_height, &descenders, &ascenders);
      line.type_height = row_height;
      lines.push_back(std::move(line));
    } else if (it->IsAtBeginningOf(RIL_WORD)) {
      lines.back().text += ' ';
    }
    LineResult& line = lines.back();
    const std::unique_ptr<char[]> symbol(it->GetUTF8Text(RIL_SYMBOL));
    if (!symbol || !*symbol.get()) continue;
    SymbolBox s;
    s.begin = line.text.size();
    line.text += symbol.get();
    s.end = line.text.size();
    if (it->BoundingBox(RIL_SYMBOL, &s.left, &s.top, &s.right, &s.bottom)) {
      line.symbols.push_back(s);
    }
  } while (it->Next(RIL_SYMBOL));
  return lines;
}

// Where a piece of the original W x H image went: scaled by (sx, sy), then moved so that the
// original's (x, y) landed at the origin.
struct Placement {
  double sx = 1, sy = 1;
  double x = 0, y = 0;
};

// Brings a line read from a placed image back to the original pixels: edges move outwards to
// whole pixels, so the boxes still hold what the placed ones held.
void place_back(LineResult& line, const Placement& at, int w, int h) {
  const auto lo = [](int& v, double s, double origin, int limit) {
    v = std::clamp(static_cast<int>(std::floor(origin + v / s)), 0, limit);
  };
  const auto hi = [](int& v, double s, double origin, int limit) {
    v = std::clamp(static_cast<int>(std::ceil(origin + v / s)), 0, limit);
  };
  const auto box = [&](int& left, int& top, int& right, int& bottom) {
    lo(left, at.sx, at.x, w), lo(top, at.sy, at.y, h);
    hi(right, at.sx, at.x, w), hi(bottom, at.sy, at.y, h);
  };
  box(line.left, line.top, line.right, line.bottom);
  line.type_height /= at.sy;
  for (SymbolBox& b : line.symbols) box(b.left, b.top, b.right, b.bottom);
}

// The engine's reading of `input`, or nothing when it fails.
std::optional<std::vector<LineResult>> read_image(tesseract::TessBaseAPI& api, PIX* input) {
  api.SetImage(input);
  if (api.Recognize(nullptr) != 0) {
    api.Clear();
    return std::nullopt;
  }
  std::vector<LineResult> lines = read_lines(api);
  api.Clear();
  return lines;
}

bool blank(const std::string& text) {
  return text.find_first_not_of(' ') == std::string::npos;
}

// The engine's reading of the whole image, prepared or not, with its own page analysis.
std::optional<std::vector<LineResult>> read_whole(tesseract::TessBaseAPI& api, PIX* pix,
                                                  RecognitionLevel level,
                                                  Preprocessing preprocessing) {
  PreparedImage prepared;
  if (preprocessing != Preprocessing::kNone) {
    prepared = prepare_screen_image(pix, kMaxEngineSide);
    if (!prepared.pix) return std::nullopt;
  }
  if (level == RecognitionLevel::kFast) {
    // Text found as scattered pieces without the page's block and column analysis, and no
    // second pass over lines that may be light text on a dark ground.
    api.SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
    api.SetVariable("tessedit_do_invert", "0");
  } else {
    api.SetPageSegMode(tesseract::PSM_AUTO);
    api.SetVariable("tessedit_do_invert", "1");
  }
  PIX* input = prepared.pix ? prepared.pix.get() : pix;
  auto lines = read_image(api, input);
  if (!lines || input == pix) return lines;
  Placement at;
  at.sx = static_cast<double>(pixGetWidth(input)) / pixGetWidth(pix);
  at.sy = static_cast<double>(pixGetHeight(input)) / pixGetHeight(pix);
  for (LineResult& line : *lines) place_back(line, at, pixGetWidth(pix), pixGetHeight(pix));
  return lines;
}

// The engine's reading of each text line found in the image, each prepared on its own; nothing
// when the image has no ink map or the engine fails.
std::optional<std::vector<LineResult>> read_screen_lines(tesseract::TessBaseAPI& api, PIX* pix,
                                                         RecognitionLevel level) {
  const InkMap map = ink_map(pix);
  if (map.width == 0) return std::nullopt;
  const TextLayout layout = find_text_lines(map);
  // Each image is one line, already dark on light.
  api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
  api.SetVariable("tessedit_do_invert", "0");
  std::vector<LineResult> out;
  for (std::size_t k = 0; k < layout.lines.size(); ++k) {
    const TextLine& line = layout.lines[k];
    const int w = line.right - line.left, h = line.bottom - line.top;
    const double most = level == RecognitionLevel::kFast ? kMaxFastLineUpscale : kMaxUpscale;
    const double fits = (kMaxEngineSide - 2.0 * kLineBorder) / std::max(w, h);
    const double scale =
        std::max(1.0, std::min({scale_for_ink_height(line.letter_height), most, fits}));
    const PixPtr image = line_image(map, layout, k, scale, kLineBorder);
    if (!image) return std::nullopt;
    auto read = read_image(api, image.get());
    if (!read) return std::nullopt;
    Placement at;
    at.sx = static_cast<double>(pixGetWidth(image.get()) - 2 * kLineBorder) / w;
    at.sy = static_cast<double>(pixGetHeight(image.get()) - 2 * kLineBorder) / h;
    at.x = line.left - kLineBorder / at.sx;
    at.y = line.top - kLineBorder / at.sy;
    for (LineResult& r : *read) {
      place_back(r, at, map.width, map.height);
      out.push_back(std::move(r));
    }
  }
  return out;
}

Observation to_observation(LineResult&& line, std::int64_t w, std::int64_t h) {
  Observation o;
  o.box = normalise(line.left, line.top, line.right - line.left, line.bottom - line.top, w, h);
  Candidate c;
  c.text = std::move(line.text);
  // The engine's confidence is a percentage.
  c.confidence = std::clamp(line.confidence / 100.0f, 0.0f, 1.0f);
  c.box_for_range = [symbols = std::move(line.symbols), w, h](
                        std::size_t begin, std::size_t end) -> std::optional<NormRect> {
    bool any = false;
    int left = 0, top = 0, right = 0, bottom = 0;
    for (const SymbolBox& s : symbols) {
      if (s.end <= begin || s.begin >= end) continue;
      if (!any) {
        left = s.left, top = s.top, right = s.right, bottom = s.bottom;
        any = true;
      } else {
        left = std::min(left, s.left), top = std::min(top, s.top);
        right = std::max(right, s.right), bottom = std::max(bottom, s.bottom);
      }
    }
    if (!any) return std::nullopt;
    return normalise(left, top, right - left, bottom - top, w, h);
  };
  o.candidates.push_back(std::move(c));
  return o;
}

}  // namespace

struct TesseractRecognizer::Engine {
  tesseract::TessBaseAPI api;
  RecognitionLevel level = RecognitionLevel::kAccurate;
  bool language_correction = false;
};

TesseractRecognizer::TesseractRecognizer(Preprocessing preprocessing)
    : preprocessing_(preprocessing) {
  setMsgSeverity(L_SEVERITY_NONE);  // unreadable images are answered, not reported
}

TesseractRecognizer::~TesseractRecognizer() = default;

Recognition TesseractRecognizer::recognize(std::string_view path,
                                           const RecognitionRequest& request) {
  try {
    const auto data = read_file(path);
    if (!data) return Unreadable{};
    PixPtr pix = decode(*data);
    if (!pix) return Unreadable{};
    return recognize_bitmap(pix.get(), request);
  } catch (const std::exception&) {
    // Out of memory inside the engine, most likely; its state is unknown, so start afresh.
    engine_.reset();
    return RecognitionFailure{std::string(kTesseractDomain), kRecognitionError};
  }
}

Recognition TesseractRecognizer::recognize_bitmap(PIX* pix, const RecognitionRequest& request) {
  const std::int64_t w = pixGetWidth(pix);
  const std::int64_t h = pixGetHeight(pix);
  if (w > kMaxEngineSide || h > kMaxEngineSide) {
    return RecognitionFailure{std::string(kTesseractDomain), kImageTooLarge};
  }
  if (!engine_ || engine_->level != request.level ||
      engine_->language_correction != request.uses_language_correction) {
    engine_.reset();
    engine_ = start_engine(request, preprocessing_);
    if (!engine_) return RecognitionFailure{std::string(kTesseractDomain), kEngineUnavailable};
  }

  // The engine's parallel loops ask for a fixed number of threads; on a busy machine that
  // oversubscribes the cores and recognition slows several times over. Let the runtime size
  // the thread teams by the load instead (a per-thread setting, so set where the engine runs).
  omp_set_dynamic(1);
  std::optional<std::vector<LineResult>> lines;
  tesseract::TessBaseAPI& api = engine_->api;
  if (preprocessing_ == Preprocessing::kScreen) lines = read_screen_lines(api, pix, request.level);
  if (!lines) lines = read_whole(api, pix, request.level, preprocessing_);
  if (!lines) return RecognitionFailure{std::string(kTesseractDomain), kRecognitionError};
  Page page;
  page.width = w;
  page.height = h;
  const double min_height =
      static_cast<double>(request.minimum_text_height) * static_cast<double>(h);
  for (LineResult& line : *lines) {
    // Rules and frames can come back as lines of nothing but word gaps.
    if (blank(line.text) || std::max<double>(line.bottom - line.top, line.type_height) < min_height) {
      continue;
    }
    page.observations.push_back(to_observation(std::move(line), w, h));
  }
  return page;
}

std::unique_ptr<TesseractRecognizer::Engine> TesseractRecognizer::start_engine(
    const RecognitionRequest& request, Preprocessing preprocessing) {
  auto engine = std::make_unique<TesseractRecognizer::Engine>();
  engine->level = request.level;
  engine->language_correction = request.uses_language_correction;
  std::vector<std::string> names{"debug_file"};
  std::vector<std::string> values{"/dev/null"};
  if (!request.uses_language_correction) {
    // Without the word lists the engine reads what is there rather than likely words.
    names.insert(names.end(), {"load_system_dawg", "load_freq_dawg"});
    values.insert(values.end(), {"0", "0"});
  }
  if (engine->api.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values,
                       false) != 0) {
    return nullptr;
  }
  if (preprocessing == Preprocessing::kScreen) {
    // The English model reads the straight quotes of interface text as typographic ones about
    // half of the time; it is told to give straight ones, so typographic quotes read straight.
    engine->api.SetVariable("tessedit_char_blacklist", "\u2018\u2019\u201C\u201D");
  }
  return engine;
}

}  // namespace morvid::ocr
