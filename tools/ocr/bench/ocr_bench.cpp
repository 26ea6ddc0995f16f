// Images per second: the long-running worker (engine loaded once) against the tesseract command
// run once per image, on the same 1440x900 screenshot-like image in the same run. Both read the
// text with its boxes, at matching settings; both let the OpenMP runtime size thread teams by
// the machine's load. The worker runs as shipped ("prepared": screenshots prepared for the
// engine) and as it was before that ("unprepared"), and "x_unprepared" gives the prepared
// worker's time as a multiple of the unprepared one's, measured in the same run.
//
// Accuracy: both workers read a corpus of small interface panels (light, dark, coloured and
// grey text, 9 to 16 pixels, several fonts) rendered by scripts/render-ocr-corpus.js, and the
// counters give the character error rate in percent per style: edit distance between the truth
// and the lines read (joined by line feeds), over the length of the truth.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "json_reader.hpp"
#include "subprocess.hpp"

namespace {

using morvid::testing::Subprocess;
using std::chrono::milliseconds;

constexpr milliseconds kLimit(300000);

const std::string& work_dir() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/morvid-ocr-bench-XXXXXX";
    return std::string(mkdtemp(pattern) ? pattern : "/tmp");
  }();
  return dir;
}

const std::string& screenshot() {
  static const std::string path = [] {
    const std::string p = work_dir() + "/screenshot.png";
    morvid::testing::run({MORVID_OCR_RENDER, "screenshot", p});
    return p;
  }();
  return path;
}

struct Panel {
  std::string image, truth, style;
  int pixels = 0;
};

// The corpus, rendered once; empty when rendering failed.
const std::vector<Panel>& corpus() {
  static const std::vector<Panel> panels = [] {
    std::vector<Panel> out;
    const std::string dir = work_dir() + "/corpus";
    const auto made = morvid::testing::run(
        {MORVID_NODE_EXECUTABLE, MORVID_CORPUS_SCRIPT, MORVID_OCR_RENDER, dir}, {}, {}, kLimit);
    if (made.status != 0) return out;
    std::ifstream index(dir + "/index.tsv");
    std::string row;
    while (std::getline(index, row)) {
      std::istringstream fields(row);
      std::string name, style, pixels;
      if (!std::getline(fields, name, '\t') || !std::getline(fields, style, '\t') ||
          !std::getline(fields, pixels, '\t')) {
        continue;
      }
      std::ifstream truth(dir + "/" + name + ".txt");
      std::stringstream text;
      text << truth.rdbuf();
      out.push_back({dir + "/" + name + ".png", text.str(), style, std::stoi(pixels)});
    }
    return out;
  }();
  return panels;
}

std::vector<std::uint32_t> code_points(const std::string& s) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    std::uint32_t c = n == 1 ? b : n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
    for (std::size_t k = 1; k < n && i + k < s.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
    }
    out.push_back(c);
    i += n;
  }
  return out;
}

// Insertions, deletions and substitutions of characters that turn `a` into `b`.
std::size_t edit_distance(const std::string& a_text, const std::string& b_text) {
  const auto a = code_points(a_text);
  const auto b = code_points(b_text);
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// The lines of an answer joined by line feeds.
std::string text_of(const std::string& answer) {
  std::string text;
  const auto json = morvid::testing::JsonReader::parse(answer);
  if (!json) return text;
  const morvid::testing::Json* lines = json->get("lines");
  const morvid::testing::Json::Array* list = lines ? lines->array() : nullptr;
  if (!list) return text;
  for (std::size_t i = 0; i < list->size(); ++i) {
    if (i > 0) text += '\n';
    const morvid::testing::Json* line_text = (*list)[i].get("text");
    const std::string* s = line_text ? line_text->text() : nullptr;
    if (s) text += *s;
  }
  return text;
}

// Seconds per image of the unprepared worker, at each level, for the prepared one's ratio.
std::map<bool, double> unprepared_seconds;

// Processor seconds (user and system) a live process has used so far.
double process_cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);  // utime, stime
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Processor seconds used by this process's waited-for children.
double children_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void worker(benchmark::State& state, const char* program, bool fast) {
  std::vector<std::string> args{program};
  if (fast) args.push_back("--fast");
  auto w = Subprocess::start(args);
  const std::string line = screenshot() + "\n";
  // The first answer includes loading the engine; the worker is meant to be started once.
  if (!w || !w->write(line) || !w->read_line(kLimit)) {
    state.SkipWithError("the worker did not answer");
    return;
  }
  const double cpu_before = process_cpu_seconds(w->pid());
  for (auto _ : state) {
    w->write(line);
    const auto answer = w->read_line(kLimit);
    if (!answer || answer->find("\"lines\":[{") == std::string::npos) {
      state.SkipWithError("no text in the answer");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  const double cpu =
      (process_cpu_seconds(w->pid()) - cpu_before) / static_cast<double>(state.iterations());
  state.counters["cpu_s_per_image"] = cpu;
  if (std::string(program) == MORVID_OCR_UNPREPARED) {
    unprepared_seconds[fast] = cpu;
  } else if (unprepared_seconds.count(fast) && unprepared_seconds[fast] > 0) {
    state.counters["x_unprepared"] = cpu / unprepared_seconds[fast];
  }
}

void accuracy(benchmark::State& state, const char* program) {
  const auto& panels = corpus();
  if (panels.empty()) {
    state.SkipWithError("the corpus could not be rendered");
    return;
  }
  auto w = Subprocess::start({program});
  std::map<std::string, std::size_t> errors, lengths;
  for (auto _ : state) {
    errors.clear();
    lengths.clear();
    for (const Panel& p : panels) {
      if (!w || !w->write(p.image + "\n")) break;
      const auto answer = w->read_line(kLimit);
      if (!answer) break;
      const std::size_t e = edit_distance(p.truth, text_of(*answer));
      const std::size_t n = code_points(p.truth).size();
      for (const std::string& key :
           {p.style, p.style + (p.pixels >= 11 ? "_11_16" : "_9_10")}) {
        errors[key] += e;
        lengths[key] += n;
      }
    }
  }
  for (const auto& [key, n] : lengths) {
    state.counters["cer_" + key] = 100.0 * static_cast<double>(errors[key]) / static_cast<double>(n);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(panels.size()));
}

void command(benchmark::State& state, bool fast) {
  const std::string tesseract = MORVID_TESSERACT_COMMAND;
  if (tesseract.find("NOTFOUND") != std::string::npos) {
    state.SkipWithError("no tesseract command");
    return;
  }
  std::vector<std::string> args{tesseract,
                                screenshot(),
                                "stdout",
                                "-c",
                                "debug_file=/dev/null",
                                "--oem",
                                "1",
                                "--psm",
                                fast ? "11" : "3",
                                "-c",
                                "load_system_dawg=0",
                                "-c",
                                "load_freq_dawg=0"};
  if (fast) args.insert(args.end(), {"-c", "tessedit_do_invert=0"});
  args.push_back("tsv");  // text with word boxes, like the worker's answers
  const double cpu_before = children_cpu_seconds();
  for (auto _ : state) {
    const auto f = morvid::testing::run(args, {{"OMP_DYNAMIC", "true"}}, {}, kLimit);
    if (f.status != 0 || f.out.empty()) {
      state.SkipWithError("the tesseract command failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["cpu_s_per_image"] =
      (children_cpu_seconds() - cpu_before) / static_cast<double>(state.iterations());
}

void BM_WorkerUnprepared(benchmark::State& state) {
  worker(state, MORVID_OCR_UNPREPARED, false);
}
void BM_WorkerPrepared(benchmark::State& state) {
  worker(state, MORVID_OCR, false);
}
void BM_WorkerFastUnprepared(benchmark::State& state) {
  worker(state, MORVID_OCR_UNPREPARED, true);
}
void BM_WorkerFastPrepared(benchmark::State& state) {
  worker(state, MORVID_OCR, true);
}
void BM_AccuracyUnprepared(benchmark::State& state) {
  accuracy(state, MORVID_OCR_UNPREPARED);
}
void BM_AccuracyPrepared(benchmark::State& state) {
  accuracy(state, MORVID_OCR);
}
void BM_TesseractCommand(benchmark::State& state) {
  command(state, false);
}
void BM_TesseractCommandFast(benchmark::State& state) {
  command(state, true);
}

BENCHMARK(BM_WorkerUnprepared)->Iterations(6)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkerPrepared)->Iterations(6)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TesseractCommand)->Iterations(6)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkerFastUnprepared)->Iterations(6)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkerFastPrepared)->Iterations(6)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TesseractCommandFast)->Iterations(6)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AccuracyUnprepared)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_AccuracyPrepared)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
