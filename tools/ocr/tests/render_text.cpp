// Test and benchmark support: draws text with FreeType onto a plain image and writes a PNG, so
// that recognition tests and benchmarks have images whose text and places are known.
//
//   morvid-ocr-render text OUT.png WIDTH HEIGHT {X BASELINE PIXELS TEXT}...
//       black text on white; prints the ink box of each item ("item left top right bottom")
//       followed by those of its words ("word left top right bottom")
//   morvid-ocr-render screenshot OUT.png
//       a 1440x900 desktop-like scene: title bars, a sidebar, paragraphs, buttons
//   morvid-ocr-render panels LIST
//       one small screen-like panel per line of LIST, whose tab-separated fields are
//       OUT.png FONT.ttf PIXELS TEXT_RGB BACKGROUND_RGB PADDING LINE_PITCH LINE...
//       (colours as six hex digits; the lines are drawn left-aligned, one under the other)
//   morvid-ocr-render measure LIST
//       for each line "FONT.ttf<TAB>PIXELS<TAB>TEXT" of LIST prints "ADVANCE ASCENT DESCENT":
//       the pen's travel over the text in 1/64 pixels (so that the travel over a longer text is
//       the sum over its pieces) and the face's line metrics in whole pixels
//   morvid-ocr-render scene LIST
//       draws the images LIST describes, one drawing command a line (tab-separated fields,
//       colours as six hex digits):
//         image OUT.png WIDTH HEIGHT RGB      starts an image (the previous one is written)
//         rect X Y W H RGB                    a filled rectangle
//         vgrad X Y W H RGB_TOP RGB_BOTTOM    a rectangle shaded from top to bottom
//         hgrad X Y W H RGB_LEFT RGB_RIGHT    a rectangle shaded from left to right
//         frame X Y W H RGB                   a one-pixel outline
//         disc X Y DIAMETER RGB               a filled, anti-aliased circle
//         text X BASELINE FONT.ttf PIXELS RGB TEXT
#include <ft2build.h>
#include FT_FREETYPE_H
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Ink {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};

std::vector<std::uint32_t> code_points(const std::string& s) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    std::uint32_t c = n == 1 ? b : n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
    for (int k = 1; k < n && i + static_cast<std::size_t>(k) < s.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3Fu);
    }
    out.push_back(c);
    i += static_cast<std::size_t>(n);
  }
  return out;
}

class Canvas {
 public:
  Canvas(int w, int h, std::uint32_t rgb) : w_(w), h_(h), pix_(pixCreate(w, h, 32)) {
    fill(0, 0, w, h, rgb);
  }
  ~Canvas() { pixDestroy(&pix_); }

  void fill(int x, int y, int w, int h, std::uint32_t rgb) {
    for (int j = std::max(0, y); j < std::min(h_, y + h); ++j) {
      for (int i = std::max(0, x); i < std::min(w_, x + w); ++i) {
        pixSetRGBPixel(pix_, i, j, static_cast<l_int32>(rgb >> 16),
                       static_cast<l_int32>((rgb >> 8) & 0xFF), static_cast<l_int32>(rgb & 0xFF));
      }
    }
  }

  // A rectangle shaded linearly from `from` to `to`, downwards or rightwards.
  void gradient(int x, int y, int w, int h, std::uint32_t from, std::uint32_t to, bool down) {
    const int steps = std::max(1, (down ? h : w) - 1);
    for (int k = 0; k < (down ? h : w); ++k) {
      std::uint32_t rgb = 0;
      for (int shift = 16; shift >= 0; shift -= 8) {
        const int a = static_cast<int>((from >> shift) & 0xFF);
        const int b = static_cast<int>((to >> shift) & 0xFF);
        rgb |= static_cast<std::uint32_t>(a + (b - a) * k / steps) << shift;
      }
      if (down) {
        fill(x, y + k, w, 1, rgb);
      } else {
        fill(x + k, y, 1, h, rgb);
      }
    }
  }

  void frame(int x, int y, int w, int h, std::uint32_t rgb) {
    fill(x, y, w, 1, rgb);
    fill(x, y + h - 1, w, 1, rgb);
    fill(x, y, 1, h, rgb);
    fill(x + w - 1, y, 1, h, rgb);
  }

  // A circle of diameter `d` in the square at (x, y), its edge covered by 4 x 4 samples.
  void disc(int x, int y, int d, std::uint32_t rgb) {
    const double r = d / 2.0;
    for (int j = 0; j < d; ++j) {
      for (int i = 0; i < d; ++i) {
        int covered = 0;
        for (int sj = 0; sj < 4; ++sj) {
          for (int si = 0; si < 4; ++si) {
            const double dx = i + (si + 0.5) / 4 - r;
            const double dy = j + (sj + 0.5) / 4 - r;
            covered += dx * dx + dy * dy <= r * r ? 1 : 0;
          }
        }
        if (covered > 0 && x + i >= 0 && y + j >= 0 && x + i < w_ && y + j < h_) {
          blend(x + i, y + j, rgb, covered * 255 / 16);
        }
      }
    }
  }

  // Draws `text` with its baseline at `baseline`; returns the box of the pixels it inked, and
  // in `words` (when given) the box of each run of characters between spaces.
  Ink text(FT_Face face, int x, int baseline, int pixels, const std::string& text,
           std::uint32_t rgb, std::vector<Ink>* words = nullptr) {
    Ink ink;
    bool in_word = false;
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels));
    long pen = static_cast<long>(x) << 6;
    for (const std::uint32_t c : code_points(text)) {
      if (words && c != ' ' && !in_word) words->push_back(Ink{});
      in_word = c != ' ';
      if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0) continue;
      const FT_GlyphSlot g = face->glyph;
      const int gx = static_cast<int>(pen >> 6) + g->bitmap_left;
      const int gy = baseline - g->bitmap_top;
      for (unsigned row = 0; row < g->bitmap.rows; ++row) {
        for (unsigned col = 0; col < g->bitmap.width; ++col) {
          const int a = g->bitmap.buffer[row * static_cast<unsigned>(g->bitmap.pitch) + col];
          if (a == 0) continue;
          const int px = gx + static_cast<int>(col);
          const int py = gy + static_cast<int>(row);
          if (px < 0 || py < 0 || px >= w_ || py >= h_) continue;
          blend(px, py, rgb, a);
          ink.left = std::min(ink.left, px);
          ink.top = std::min(ink.top, py);
          ink.right = std::max(ink.right, px + 1);
          ink.bottom = std::max(ink.bottom, py + 1);
          if (words && in_word) {
            Ink& w = words->back();
            w.left = std::min(w.left, px);
            w.top = std::min(w.top, py);
            w.right = std::max(w.right, px + 1);
            w.bottom = std::max(w.bottom, py + 1);
          }
        }
      }
      pen += g->advance.x;
    }
    return ink;
  }

  // How far the pen moves while drawing `text`, in 1/64 pixels.
  static long advance64(FT_Face face, int pixels, const std::string& text) {
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels));
    long pen = 0;
    for (const std::uint32_t c : code_points(text)) {
      if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) == 0) pen += face->glyph->advance.x;
    }
    return pen;
  }

  // The same in whole pixels.
  static int advance(FT_Face face, int pixels, const std::string& text) {
    return static_cast<int>((advance64(face, pixels, text) + 63) >> 6);
  }

  bool write_png(const char* path) { return pixWrite(path, pix_, IFF_PNG) == 0; }

 private:
  void blend(int x, int y, std::uint32_t rgb, int alpha) {
    l_int32 r = 0, g = 0, b = 0;
    pixGetRGBPixel(pix_, x, y, &r, &g, &b);
    auto mix = [alpha](l_int32 under, std::uint32_t over) {
      return static_cast<l_int32>((static_cast<int>(over) * alpha + under * (255 - alpha)) / 255);
    };
    pixSetRGBPixel(pix_, x, y, mix(r, rgb >> 16), mix(g, (rgb >> 8) & 0xFF), mix(b, rgb & 0xFF));
  }

  int w_, h_;
  PIX* pix_;
};

int text_mode(FT_Face face, int argc, char** argv) {
  if (argc < 5 || (argc - 5) % 4 != 0) return 2;
  Canvas canvas(std::atoi(argv[3]), std::atoi(argv[4]), 0xFFFFFF);
  for (int i = 5; i + 3 < argc; i += 4) {
    std::vector<Ink> words;
    const Ink ink = canvas.text(face, std::atoi(argv[i]), std::atoi(argv[i + 1]),
                                std::atoi(argv[i + 2]), argv[i + 3], 0x000000, &words);
    std::printf("item %d %d %d %d\n", ink.left, ink.top, ink.right, ink.bottom);
    for (const Ink& w : words) std::printf("word %d %d %d %d\n", w.left, w.top, w.right, w.bottom);
  }
  return canvas.write_png(argv[2]) ? 0 : 1;
}

int screenshot_mode(FT_Face face, FT_Face bold, const char* out) {
  Canvas c(1440, 900, 0x3A6EA5);  // desktop
  c.fill(0, 0, 1440, 28, 0xECECEC);
  c.text(bold, 14, 19, 14, "Procedures", 0x000000);
  int x = 110;
  for (const char* menu : {"File", "Edit", "View", "Window", "Help"}) {
    c.text(face, x, 19, 14, menu, 0x000000);
    x += 70;
  }
  c.text(face, 1250, 19, 14, "Tue 14:32", 0x000000);
  // Main window with a sidebar.
  c.fill(60, 60, 1000, 780, 0xFFFFFF);
  c.fill(60, 60, 1000, 36, 0xDDDDDD);
  c.text(bold, 440, 84, 15, "Onboarding checklist.sop", 0x222222);
  c.fill(60, 96, 240, 744, 0xF2F2F5);
  const char* items[] = {"Overview",
                         "Create an account",
                         "Set up two-factor login",
                         "Request building access",
                         "Order a laptop",
                         "Install the VPN client",
                         "Join the team channels",
                         "Read the security policy",
                         "Book the intro meetings",
                         "Submit the tax forms"};
  int y = 130;
  for (const char* item : items) {
    c.text(face, 80, y, 14, item, 0x333333);
    y += 30;
  }
  c.text(bold, 330, 140, 24, "Step 4: Order a laptop", 0x111111);
  const char* body[] = {
      "Open the equipment portal from the intranet home page and sign in with your",
      "company account. Choose the standard developer bundle unless your manager",
      "approved a different model. The bundle includes a 14 inch laptop, a charger,",
      "a docking station and a headset. Enter the cost centre 4711 and your office",
      "location, then press Submit order. Delivery usually takes three working days.",
      "",
      "If the portal shows an error, note the reference number and write to the",
      "service desk. Do not order accessories separately; they are part of the bundle."};
  y = 190;
  for (const char* line : body) {
    c.text(face, 330, y, 16, line, 0x222222);
    y += 28;
  }
  c.fill(330, 440, 160, 40, 0x2F6FEB);
  c.text(bold, 352, 466, 15, "Submit order", 0xFFFFFF);
  c.fill(510, 440, 120, 40, 0xE5E5E5);
  c.text(face, 540, 466, 15, "Cancel", 0x222222);
  c.text(face, 330, 540, 14, "Total  12.50 EUR per month", 0x444444);
  c.text(face, 330, 570, 14, "Last edited by Dana Smith on 3 March 2025", 0x777777);
  // A second window partly behind.
  c.fill(1090, 120, 320, 500, 0xFAFAFA);
  c.fill(1090, 120, 320, 30, 0xDDDDDD);
  c.text(bold, 1200, 141, 14, "Notes", 0x222222);
  y = 180;
  for (const char* note : {"Ask about the monitor", "Parking permit form", "Lunch on Friday",
                           "Laptop arrives Monday", "Call facilities"}) {
    c.text(face, 1105, y, 14, note, 0x333333);
    y += 26;
  }
  return c.write_png(out) ? 0 : 1;
}

std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, sep)) out.push_back(field);
  return out;
}

// Faces loaded once per font file.
class Faces {
 public:
  explicit Faces(FT_Library lib) : lib_(lib) {}
  ~Faces() {
    for (auto& [name, face] : faces_) {
      if (face) FT_Done_Face(face);
    }
  }
  Faces(const Faces&) = delete;
  Faces& operator=(const Faces&) = delete;

  // The face of `path`, or null (with a message) when it cannot be loaded.
  FT_Face get(const std::string& path) {
    FT_Face& face = faces_[path];
    if (!face && FT_New_Face(lib_, path.c_str(), 0, &face) != 0) {
      std::fprintf(stderr, "morvid-ocr-render: cannot load %s\n", path.c_str());
      face = nullptr;
    }
    return face;
  }

 private:
  FT_Library lib_;
  std::map<std::string, FT_Face> faces_;
};

struct Metrics {
  int ascent = 0, descent = 0;
};

Metrics metrics(FT_Face face, int pixels) {
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels));
  return {static_cast<int>((face->size->metrics.ascender + 63) >> 6),
          static_cast<int>((-face->size->metrics.descender + 63) >> 6)};
}

std::uint32_t rgb_of(const std::string& hex) {
  return static_cast<std::uint32_t>(std::strtoul(hex.c_str(), nullptr, 16));
}

// Calls `draw(fields, face)` for each row of the tab-separated LIST with at least `fields`
// fields, `face` loaded from the font file in field `font`; the first non-zero answer of `draw`
// ends the walk and is returned (2 for a short row, 1 for a file that cannot be read).
template <class Draw>
int for_each_row(FT_Library lib, const char* list, std::size_t fields, std::size_t font,
                 Draw draw) {
  std::ifstream in(list);
  if (!in) return 1;
  Faces faces(lib);
  std::string row;
  while (std::getline(in, row)) {
    const std::vector<std::string> f = split(row, '\t');
    if (f.size() < fields) return 2;
    const FT_Face face = faces.get(f[font]);
    if (!face) return 1;
    if (const int rc = draw(f, face); rc != 0) return rc;
  }
  return 0;
}

int panels_mode(FT_Library lib, const char* list) {
  return for_each_row(lib, list, 8, 1, [](const std::vector<std::string>& f, FT_Face face) {
    const int pixels = std::atoi(f[2].c_str());
    const int pad = std::atoi(f[5].c_str());
    const int pitch = std::atoi(f[6].c_str());
    const std::vector<std::string> lines(f.begin() + 7, f.end());
    int width = 0;
    for (const std::string& l : lines) width = std::max(width, Canvas::advance(face, pixels, l));
    const Metrics m = metrics(face, pixels);
    const int height = 2 * pad + m.ascent + m.descent + pitch * static_cast<int>(lines.size() - 1);
    Canvas canvas(width + 2 * pad, height, rgb_of(f[4]));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      canvas.text(face, pad, pad + m.ascent + pitch * static_cast<int>(i), pixels, lines[i],
                  rgb_of(f[3]));
    }
    return canvas.write_png(f[0].c_str()) ? 0 : 1;
  });
}

int measure_mode(FT_Library lib, const char* list) {
  return for_each_row(lib, list, 2, 0, [](const std::vector<std::string>& f, FT_Face face) {
    const int pixels = std::atoi(f[1].c_str());
    const Metrics m = metrics(face, pixels);
    std::printf("%ld %d %d\n", Canvas::advance64(face, pixels, f.size() > 2 ? f[2] : ""),
                m.ascent, m.descent);
    return 0;
  });
}

int scene_mode(FT_Library lib, const char* list) {
  std::ifstream in(list);
  if (!in) return 1;
  Faces faces(lib);
  std::unique_ptr<Canvas> canvas;
  std::string out;
  const auto finish = [&] { return !canvas || canvas->write_png(out.c_str()); };
  std::string row;
  while (std::getline(in, row)) {
    const std::vector<std::string> f = split(row, '\t');
    const auto n = [&f](std::size_t i) { return i < f.size() ? std::atoi(f[i].c_str()) : 0; };
    const auto c = [&f](std::size_t i) { return i < f.size() ? rgb_of(f[i]) : 0u; };
    const std::string op = f.empty() ? "" : f[0];
    if (op == "image" && f.size() == 5) {
      if (!finish()) return 1;
      out = f[1];
      canvas = std::make_unique<Canvas>(n(2), n(3), c(4));
      continue;
    }
    if (!canvas) return 2;
    if (op == "rect" && f.size() == 6) {
      canvas->fill(n(1), n(2), n(3), n(4), c(5));
    } else if ((op == "vgrad" || op == "hgrad") && f.size() == 7) {
      canvas->gradient(n(1), n(2), n(3), n(4), c(5), c(6), op == "vgrad");
    } else if (op == "frame" && f.size() == 6) {
      canvas->frame(n(1), n(2), n(3), n(4), c(5));
    } else if (op == "disc" && f.size() == 5) {
      canvas->disc(n(1), n(2), n(3), c(4));
    } else if (op == "text" && f.size() == 7) {
      const FT_Face face = faces.get(f[3]);
      if (!face) return 1;
      canvas->text(face, n(1), n(2), n(4), f[6], c(5));
    } else {
      std::fprintf(stderr, "morvid-ocr-render: bad scene line: %s\n", row.c_str());
      return 2;
    }
  }
  return finish() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  setMsgSeverity(L_SEVERITY_NONE);
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  FT_Face bold = nullptr;
  if (FT_Init_FreeType(&lib) != 0 || FT_New_Face(lib, kFont, 0, &face) != 0 ||
      FT_New_Face(lib, "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 0, &bold) != 0) {
    std::fprintf(stderr, "morvid-ocr-render: cannot load the DejaVu fonts\n");
    return 1;
  }
  const std::string mode = argv[1];
  int rc = 2;
  if (mode == "text") rc = text_mode(face, argc, argv);
  if (mode == "screenshot") rc = screenshot_mode(face, bold, argv[2]);
  if (mode == "panels") rc = panels_mode(lib, argv[2]);
  if (mode == "measure") rc = measure_mode(lib, argv[2]);
  if (mode == "scene") rc = scene_mode(lib, argv[2]);
  FT_Done_Face(bold);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return rc;
}
