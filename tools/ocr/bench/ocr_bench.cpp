// Processor time per image (the benchmarks' manual time, so that other work on the machine
// weighs little): the long-running worker (engine loaded once) against the tesseract command
// run once per image, on the same 1440x900 screenshot-like image in the same run. Both read the
// text with its boxes, at matching settings; both let the OpenMP runtime size thread teams by
// the machine's load. The worker runs as shipped ("prepared": screenshots read line by line,
// each line prepared on its own), as it was before that ("whole": the whole screenshot
// prepared at once and laid out by the engine) and before any preparing ("unprepared");
// "x_whole" and "x_unprepared" give the shipped worker's processor time as a multiple of the
// others', measured in the same run.
//
// Accuracy: the workers read a corpus of small interface panels (light, dark, coloured and
// grey text, 9 to 16 pixels, several fonts) rendered by scripts/render-ocr-corpus.js, and the
// counters give the character error rate in percent per style: edit distance between the truth
// and the lines read (joined by line feeds), over the length of the truth.
//
// Interface: the shipped worker reads whole application windows rendered by
// scripts/render-ocr-interface-corpus.js, at both levels. A text element (a menu item, a
// button's label, a table cell...) is found when words come back whose middles lie in its box
// and their text is within half its length of the truth; the counters give per kind of element
// the share found ("found_"), in percent, and the character error rate of the words in its box
// joined by spaces ("cer_"), and the words that lie in no element ("stray_words": icons and
// rules read as text).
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

std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string field;
  while (std::getline(in, field, sep)) out.push_back(field);
  return out;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Renders a corpus with `script` into `dir` and answers the fields of its index, one row per
// image; nothing when rendering failed.
std::vector<std::vector<std::string>> render_corpus(const char* script, const std::string& dir) {
  std::vector<std::vector<std::string>> rows;
  const auto made = morvid::testing::run(
      {MORVID_NODE_EXECUTABLE, script, MORVID_OCR_RENDER, dir}, {}, {}, kLimit);
  if (made.status != 0) return rows;
  std::ifstream index(dir + "/index.tsv");
  std::string row;
  while (std::getline(index, row)) {
    std::vector<std::string> fields = split(row, '\t');
    if (fields.size() >= 3) rows.push_back(std::move(fields));
  }
  return rows;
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
    for (const auto& f : render_corpus(MORVID_CORPUS_SCRIPT, dir)) {
      out.push_back({dir + "/" + f[0] + ".png", read_text(dir + "/" + f[0] + ".txt"), f[1],
                     std::stoi(f[2])});
    }
    return out;
  }();
  return panels;
}

struct Element {
  std::string kind, text;
  int x = 0, y = 0, w = 0, h = 0;
};

struct Window {
  std::string image;
  std::vector<Element> elements;
};

// The interface corpus, rendered once; empty when rendering failed.
const std::vector<Window>& interface_corpus() {
  static const std::vector<Window> windows = [] {
    std::vector<Window> out;
    const std::string dir = work_dir() + "/interface";
    for (const auto& f : render_corpus(MORVID_INTERFACE_CORPUS_SCRIPT, dir)) {
      Window w{dir + "/" + f[0] + ".png", {}};
      std::istringstream truth(read_text(dir + "/" + f[0] + ".tsv"));
      std::string row;
      while (std::getline(truth, row)) {
        const auto e = split(row, '\t');
        if (e.size() != 6) continue;
        w.elements.push_back(
            {e[0], e[5], std::stoi(e[1]), std::stoi(e[2]), std::stoi(e[3]), std::stoi(e[4])});
      }
      out.push_back(std::move(w));
    }
    return out;
  }();
  return windows;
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

using morvid::testing::Json;

// The items of an array member of `json`, or an empty list.
const Json::Array& items(const Json& json, std::string_view key) {
  static const Json::Array none;
  const Json* member = json.get(key);
  const Json::Array* list = member ? member->array() : nullptr;
  return list ? *list : none;
}

std::string text_member(const Json& json) {
  const Json* text = json.get("text");
  const std::string* s = text ? text->text() : nullptr;
  return s ? *s : std::string();
}

// The lines of an answer joined by line feeds.
std::string text_of(const std::string& answer) {
  std::string text;
  const auto json = morvid::testing::JsonReader::parse(answer);
  if (!json) return text;
  const Json::Array& lines = items(*json, "lines");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += text_member(lines[i]);
  }
  return text;
}

struct Word {
  std::string text;
  double middle_x = 0, middle_y = 0;
  bool placed = false;  // lies in some element's box
};

// The words of an answer in its order, with the middles of their boxes.
std::vector<Word> words_of(const std::string& answer) {
  std::vector<Word> out;
  const auto json = morvid::testing::JsonReader::parse(answer);
  if (!json) return out;
  for (const Json& line : items(*json, "lines")) {
    for (const Json& word : items(line, "words")) {
      const Json::Array& box = items(word, "box");
      if (box.size() != 4) continue;
      double v[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < 4; ++k) {
        const double* n = box[k].number();
        v[k] = n ? *n : 0;
      }
      out.push_back({text_member(word), v[0] + v[2] / 2, v[1] + v[3] / 2, false});
    }
  }
  return out;
}

auto start_worker(const char* program, bool fast) {
  std::vector<std::string> args{program};
  if (fast) args.push_back("--fast");
  return Subprocess::start(args);
}

// Processor seconds per image of the earlier workers, by program and level, for the shipped
// one's ratios.
std::map<std::pair<std::string, bool>, double> earlier_seconds;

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
  auto w = start_worker(program, fast);
  const std::string line = screenshot() + "\n";
  // The first answer includes loading the engine; the worker is meant to be started once.
  if (!w || !w->write(line) || !w->read_line(kLimit)) {
    state.SkipWithError("the worker did not answer");
    return;
  }
  const double cpu_before = process_cpu_seconds(w->pid());
  for (auto _ : state) {
    const double before = process_cpu_seconds(w->pid());
    w->write(line);
    const auto answer = w->read_line(kLimit);
    if (!answer || answer->find("\"lines\":[{") == std::string::npos) {
      state.SkipWithError("no text in the answer");
      break;
    }
    state.SetIterationTime(process_cpu_seconds(w->pid()) - before);
  }
  state.SetItemsProcessed(state.iterations());
  const double cpu =
      (process_cpu_seconds(w->pid()) - cpu_before) / static_cast<double>(state.iterations());
  state.counters["cpu_s_per_image"] = cpu;
  if (std::string(program) != MORVID_OCR) {
    earlier_seconds[{program, fast}] = cpu;
    return;
  }
  for (const auto& [name, earlier] : {std::pair{"x_unprepared", MORVID_OCR_UNPREPARED},
                                      std::pair{"x_whole", MORVID_OCR_WHOLE}}) {
    const auto it = earlier_seconds.find({earlier, fast});
    if (it != earlier_seconds.end() && it->second > 0) state.counters[name] = cpu / it->second;
  }
}

void accuracy(benchmark::State& state, const char* program, bool fast = false) {
  const auto& panels = corpus();
  if (panels.empty()) {
    state.SkipWithError("the corpus could not be rendered");
    return;
  }
  auto w = start_worker(program, fast);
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

void interface_accuracy(benchmark::State& state, bool fast) {
  const auto& windows = interface_corpus();
  if (windows.empty()) {
    state.SkipWithError("the interface corpus could not be rendered");
    return;
  }
  auto w = start_worker(MORVID_OCR, fast);
  struct Tally {
    std::size_t elements = 0, found = 0, errors = 0, length = 0;
  };
  std::map<std::string, Tally> tallies;
  std::size_t stray = 0;
  for (auto _ : state) {
    tallies.clear();
    stray = 0;
    for (const Window& window : windows) {
      if (!w || !w->write(window.image + "\n")) break;
      const auto answer = w->read_line(kLimit);
      if (!answer) break;
      std::vector<Word> words = words_of(*answer);
      for (const Element& e : window.elements) {
        std::string read;
        for (Word& word : words) {
          if (word.middle_x < e.x || word.middle_x > e.x + e.w || word.middle_y < e.y ||
              word.middle_y > e.y + e.h) {
            continue;
          }
          word.placed = true;
          read += (read.empty() ? "" : " ") + word.text;
        }
        const std::size_t errors = edit_distance(e.text, read);
        const std::size_t length = code_points(e.text).size();
        for (const std::string& key : {e.kind, std::string("all")}) {
          Tally& t = tallies[key];
          ++t.elements;
          t.found += !read.empty() && 2 * errors < length ? 1 : 0;
          t.errors += errors;
          t.length += length;
        }
      }
      stray += static_cast<std::size_t>(
          std::count_if(words.begin(), words.end(), [](const Word& x) { return !x.placed; }));
    }
  }
  for (const auto& [key, t] : tallies) {
    state.counters["found_" + key] =
        100.0 * static_cast<double>(t.found) / static_cast<double>(t.elements);
    state.counters["cer_" + key] =
        100.0 * static_cast<double>(t.errors) / static_cast<double>(t.length);
  }
  state.counters["stray_words"] = static_cast<double>(stray);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(windows.size()));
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
    const double before = children_cpu_seconds();
    const auto f = morvid::testing::run(args, {{"OMP_DYNAMIC", "true"}}, {}, kLimit);
    if (f.status != 0 || f.out.empty()) {
      state.SkipWithError("the tesseract command failed");
      break;
    }
    state.SetIterationTime(children_cpu_seconds() - before);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["cpu_s_per_image"] =
      (children_cpu_seconds() - cpu_before) / static_cast<double>(state.iterations());
}

void BM_WorkerUnprepared(benchmark::State& state) {
  worker(state, MORVID_OCR_UNPREPARED, false);
}
void BM_WorkerWhole(benchmark::State& state) {
  worker(state, MORVID_OCR_WHOLE, false);
}
void BM_WorkerPrepared(benchmark::State& state) {
  worker(state, MORVID_OCR, false);
}
void BM_WorkerFastUnprepared(benchmark::State& state) {
  worker(state, MORVID_OCR_UNPREPARED, true);
}
void BM_WorkerFastWhole(benchmark::State& state) {
  worker(state, MORVID_OCR_WHOLE, true);
}
void BM_WorkerFastPrepared(benchmark::State& state) {
  worker(state, MORVID_OCR, true);
}
void BM_AccuracyUnprepared(benchmark::State& state) {
  accuracy(state, MORVID_OCR_UNPREPARED);
}
void BM_AccuracyWhole(benchmark::State& state) {
  accuracy(state, MORVID_OCR_WHOLE);
}
void BM_AccuracyPrepared(benchmark::State& state) {
  accuracy(state, MORVID_OCR);
}
void BM_AccuracyFastPrepared(benchmark::State& state) {
  accuracy(state, MORVID_OCR, true);
}
void BM_InterfacePrepared(benchmark::State& state) {
  interface_accuracy(state, false);
}
void BM_InterfaceFastPrepared(benchmark::State& state) {
  interface_accuracy(state, true);
}
void BM_TesseractCommand(benchmark::State& state) {
  command(state, false);
}
void BM_TesseractCommandFast(benchmark::State& state) {
  command(state, true);
}

BENCHMARK(BM_WorkerUnprepared)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkerWhole)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkerPrepared)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TesseractCommand)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkerFastUnprepared)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkerFastWhole)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkerFastPrepared)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TesseractCommandFast)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AccuracyUnprepared)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_AccuracyWhole)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_AccuracyPrepared)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_AccuracyFastPrepared)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_InterfacePrepared)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_InterfaceFastPrepared)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
