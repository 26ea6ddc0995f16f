// Images per second: the long-running worker (engine loaded once) against the tesseract command
// run once per image, on the same 1440x900 screenshot-like image in the same run. Both read the
// text with its boxes, at matching settings; both let the OpenMP runtime size thread teams by
// the machine's load.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "subprocess.hpp"

namespace {

using morvid::testing::Subprocess;
using std::chrono::milliseconds;

constexpr milliseconds kLimit(300000);

const std::string& screenshot() {
  static const std::string path = [] {
    char pattern[] = "/tmp/morvid-ocr-bench-XXXXXX";
    const std::string dir = mkdtemp(pattern) ? pattern : "/tmp";
    const std::string p = dir + "/screenshot.png";
    morvid::testing::run({MORVID_OCR_RENDER, "screenshot", p});
    return p;
  }();
  return path;
}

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

void worker(benchmark::State& state, bool fast) {
  std::vector<std::string> args{MORVID_OCR};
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
  state.counters["cpu_s_per_image"] =
      (process_cpu_seconds(w->pid()) - cpu_before) / static_cast<double>(state.iterations());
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

void BM_Worker(benchmark::State& state) {
  worker(state, false);
}
void BM_WorkerFast(benchmark::State& state) {
  worker(state, true);
}
void BM_TesseractCommand(benchmark::State& state) {
  command(state, false);
}
void BM_TesseractCommandFast(benchmark::State& state) {
  command(state, true);
}

BENCHMARK(BM_Worker)->Iterations(6)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TesseractCommand)->Iterations(6)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkerFast)->Iterations(6)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TesseractCommandFast)->Iterations(6)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
