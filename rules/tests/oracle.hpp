// Reads the differential data that build-time Node scripts write (one JSON object a line).
#pragma once

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "morvid/rules/json.hpp"

namespace morvid::testing {

inline std::vector<JsVal> oracle_cases(const std::string& name) {
  std::string path = std::string(MORVID_BINARY_DIR) + "/oracle/" + name + ".jsonl";
  std::ifstream in(path);
  if (!in) throw std::runtime_error("missing oracle data " + path);
  std::vector<JsVal> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    Result<JsVal> r = parse_json(from_utf8(line));
    if (!r.ok()) throw std::runtime_error("bad oracle line in " + path);
    cases.push_back(std::move(r).value());
  }
  return cases;
}

}  // namespace morvid::testing
