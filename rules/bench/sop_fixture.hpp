// A synthetic SOP-like JSON document for the benchmarks: steps with texts, ids and frames.
#pragma once

#include <string>

namespace morvid::bench {

// Roughly `bytes` of pretty JSON text with Greek, accented and emoji texts mixed in, and an
// inline image per step, as real documents carry; it stays within the reader's value limit.
inline std::string sop_document(std::size_t bytes) {
  std::string notes;
  for (int k = 0; k < 6; ++k) notes += "Keep the guard closed while the press cycles; señal ΟΔΟΣ. ";
  std::string image;
  for (int k = 0; image.size() < 1024; ++k) image += "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJ";
  std::string s = "{\n  \"schema\": \"morvid.sop/1\",\n  \"title\": \"Réglage de la presse\",\n  \"steps\": [\n";
  for (std::size_t i = 0; s.size() < bytes; ++i) {
    if (i) s += ",\n";
    std::string n = std::to_string(i);
    s += "    {\n      \"id\": \"step-" + n + "\",\n      \"index\": " + n +
         ",\n      \"instruction\": \"Open the valve \\\"V" + n +
         "\\\" and wait 2.5 s; ΟΔΟΣ check \\u2713 📋\",\n      \"notes\": \"" + notes +
         "\\nLine two.\",\n      \"image_b64\": \"" + image + "\","
         "\n      \"frame\": {\"path\": \"frames/" + n + ".png\", \"w\": 1440, \"h\": 900, \"scale\": 0.5},"
         "\n      \"tags\": [\"safety\", \"press\", " + n + "]\n    }";
  }
  s += "\n  ]\n}";
  return s;
}

}  // namespace morvid::bench
