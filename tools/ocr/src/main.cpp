// morvid-ocr: a worker that reads image paths on standard input, one per line, and answers each
// with one compact JSON line of the text recognised in it. "--fast" picks the faster level.
//
// Ends with status 0 at the end of its input, when nobody reads its answers any more, or (within
// about a second) when the process that started it goes away. Never writes to standard error.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string_view>
#include <thread>
#include <vector>

#include "morvid/ocr/worker.hpp"
#include "tesseract_recognizer.hpp"

namespace {

bool write_all(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::int64_t read_some(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

// The engine and the image decoders print notes and warnings; the caller reads only answers.
void silence_stderr() {
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd < 0) return;
  dup2(null_fd, STDERR_FILENO);
  if (null_fd != STDERR_FILENO) close(null_fd);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace morvid::ocr;
  silence_stderr();
  std::signal(SIGPIPE, SIG_IGN);  // a reader that went away ends the loop through write errors
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const bool fast = has_fast_flag(args);
  const std::int64_t parent = getppid();

  // The process that started the worker may die without closing its end of the pipe (its
  // children can hold it open); the worker must not outlive it.
  std::thread([parent] {
    watch_parent(
        parent, [] { return static_cast<std::int64_t>(getppid()); },
        [] { std::this_thread::sleep_for(std::chrono::seconds(1)); });
    _exit(0);
  }).detach();

#if defined(MORVID_OCR_UNPREPARED)  // the benchmark's points of comparison
  TesseractRecognizer recognizer(Preprocessing::kNone);
#elif defined(MORVID_OCR_WHOLE_SCREEN)
  TesseractRecognizer recognizer(Preprocessing::kWholeScreen);
#else
  TesseractRecognizer recognizer;
#endif
  LineReader input(read_some);
  serve(input, recognizer, request_for(fast), write_all);
  return 0;
}
