// morvid-ziptool: a test tool (not shipped) around the engine's ZIP reader.
//
//   morvid-ziptool map FILE           prints what the reader makes of FILE, in corpus form
//   morvid-ziptool check DIR          compares the reader with DIR/expect.txt (zip-corpus.js)
//   morvid-ziptool bench FILE [N]     loads FILE and inflates every entry N times; prints the
//                                     best time of a load and of a load with inflation (ms)
//
// Corpus form, one block per archive: "error CODE", or one line per file-map entry
// "entry NAME KIND MODE CONTENT" with NAME the UTF-16 units in 4-digit hex ("-" when empty),
// KIND d or f, MODE the Unix permissions, CONTENT the SHA-256 of the inflated bytes, "!CODE"
// when inflating fails, or "-" for a directory. Entries inflate with the package entry limit.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "morvid/rules/sha256.hpp"
#include "formats/inflate.hpp"
#include "formats/zip_limits.hpp"
#include "formats/zip_read.hpp"

namespace {

using morvid::zip::Bytes;

bool read_file(const std::string& path, std::vector<std::uint8_t>& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out.clear();
  std::uint8_t buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

std::string hex_units(morvid::UnitsView s) {
  if (s.empty()) return "-";
  std::string out;
  char buf[8];
  for (char16_t u : s) {
    std::snprintf(buf, sizeof buf, "%04x", static_cast<unsigned>(u));
    out += buf;
  }
  return out;
}

std::vector<std::string> outcome(Bytes archive) {
  auto zip = morvid::zip::load(archive);
  if (!zip) return {"error " + zip.refusal().code()};
  std::vector<std::string> lines;
  for (const auto& [name, e] : zip.value().files) {
    std::string content = "-";
    if (!e.directory) {
      auto bytes = morvid::zip::inflate_entry(
          e, morvid::zip::entry_limit(morvid::zip::kPackageLimits, name));
      content = bytes ? morvid::sha256_hex(bytes.value().data(), bytes.value().size())
                      : "!" + bytes.refusal().code();
    }
    lines.push_back("entry " + hex_units(name) + (e.directory ? " d " : " f ") +
                    std::to_string(e.unix_mode) + " " + content);
  }
  return lines;
}

int map_command(const std::string& file) {
  std::vector<std::uint8_t> data;
  if (!read_file(file, data)) {
    std::cerr << "cannot read " << file << "\n";
    return 2;
  }
  for (const auto& line : outcome(data)) std::cout << line << "\n";
  return 0;
}

struct Case {
  std::string id, label;
  std::vector<std::string> lines;
};

int check_command(const std::string& dir) {
  std::ifstream in(dir + "/expect.txt");
  if (!in) {
    std::cerr << "cannot read " << dir << "/expect.txt\n";
    return 2;
  }
  std::vector<Case> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("case ", 0) == 0) {
      Case c;
      const auto space = line.find(' ', 5);
      c.id = line.substr(5, space == std::string::npos ? std::string::npos : space - 5);
      c.label = space == std::string::npos ? "" : line.substr(space + 1);
      cases.push_back(std::move(c));
    } else if (line != "end" && !cases.empty()) {
      cases.back().lines.push_back(line);
    }
  }
  int passed = 0, failed = 0;
  for (const Case& c : cases) {
    std::vector<std::uint8_t> data;
    if (!read_file(dir + "/" + c.id + ".zip", data)) {
      std::cerr << "case " << c.id << ": archive missing\n";
      ++failed;
      continue;
    }
    const auto got = outcome(data);
    if (got == c.lines) {
      ++passed;
      continue;
    }
    ++failed;
    std::cerr << "case " << c.id << " (" << c.label << ") differs\n";
    const std::size_t n = std::max(got.size(), c.lines.size());
    int shown = 0;
    for (std::size_t i = 0; i < n && shown < 6; ++i) {
      const std::string want = i < c.lines.size() ? c.lines[i] : "(nothing)";
      const std::string have = i < got.size() ? got[i] : "(nothing)";
      if (want == have) continue;
      std::cerr << "  host:   " << want << "\n  engine: " << have << "\n";
      ++shown;
    }
  }
  if (cases.empty()) {
    std::cerr << "no cases in " << dir << "/expect.txt\n";
    return 2;
  }
  std::cout << passed << " passed, " << failed << " failed\n";
  return failed == 0 ? 0 : 1;
}

int bench_command(const std::string& file, int repeat) {
  std::vector<std::uint8_t> data;
  if (!read_file(file, data)) {
    std::cerr << "cannot read " << file << "\n";
    return 2;
  }
  using Clock = std::chrono::steady_clock;
  double best_load = 1e300, best_all = 1e300;
  std::size_t entries = 0, bytes_out = 0;
  for (int r = 0; r < repeat; ++r) {
    auto t0 = Clock::now();
    auto zip = morvid::zip::load(data);
    auto t1 = Clock::now();
    if (!zip) {
      std::cerr << "load failed: " << zip.refusal().code() << "\n";
      return 1;
    }
    std::int64_t budget = morvid::zip::kPackageLimits.total_bytes;
    bytes_out = 0;
    for (const auto& [name, e] : zip.value().files) {
      if (e.directory) continue;
      auto bytes = morvid::zip::inflate_entry(
          e, morvid::zip::entry_limit(morvid::zip::kPackageLimits, name), &budget);
      if (!bytes) {
        std::cerr << "inflate failed: " << bytes.refusal().code() << "\n";
        return 1;
      }
      bytes_out += bytes.value().size();
    }
    auto t2 = Clock::now();
    entries = zip.value().files.size();
    best_load = std::min(best_load, std::chrono::duration<double, std::milli>(t1 - t0).count());
    best_all = std::min(best_all, std::chrono::duration<double, std::milli>(t2 - t0).count());
  }
  std::cout << "{\"entries\":" << entries << ",\"bytes\":" << bytes_out
            << ",\"loadMs\":" << best_load << ",\"readAllMs\":" << best_all << "}\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "map") return map_command(args[1]);
  if (args.size() == 2 && args[0] == "check") return check_command(args[1]);
  if ((args.size() == 2 || args.size() == 3) && args[0] == "bench")
    return bench_command(args[1], args.size() == 3 ? std::max(1, std::atoi(args[2].c_str())) : 3);
  std::cerr << "usage: morvid-ziptool map FILE | check DIR | bench FILE [N]\n";
  return 2;
}
