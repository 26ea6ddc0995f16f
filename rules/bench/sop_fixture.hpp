// A synthetic SOP-like JSON document for the benchmarks: steps with texts, ids and frames.
#pragma once

#include <string>

namespace morvid::bench {

// Roughly `bytes` of pretty JSON text with Greek, accented and emoji texts mixed in.
inline std::string sop_document(std::size_t bytes) {
  std::string s = "{\n  \"schema\": \"morvid.sop/1\",\n  \"title\": \"Réglage de la presse\",\n  \"steps\": [\n";
  for (std::size_t i = 0; s.size() < bytes; ++i) {
    if (i) s += ",\n";
    std::string n = std::to_string(i);
    s += "    {\n      \"id\": \"step-" + n + "\",\n      \"index\": " + n +
         ",\n      \"instruction\": \"Open the valve \\\"V" + n +
         "\\\" and wait 2.5 s; ΟΔΟΣ check \\u2713 📋\",\n      \"notes\": \"Keep the guard closed.\\nLine two.\","
         "\n      \"frame\": {\"path\": \"frames/" + n + ".png\", \"w\": 1440, \"h\": 900, \"scale\": 0.5},"
         "\n      \"tags\": [\"safety\", \"press\", " + n + "]\n    }";
  }
  s += "\n  ]\n}";
  return s;
}

}  // namespace morvid::bench
