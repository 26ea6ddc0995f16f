// morvid-window-info: prints which windows of other applications are on screen.
//
//   morvid-window-info all PID
//   morvid-window-info frontmost PID
//   morvid-window-info at-cursor X Y PID
//
// Always ends with status 0 and never writes to standard error; an empty answer means nothing
// was found.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include "morvid/window_info/lister.hpp"
#include "x11_windows.hpp"

namespace {

std::string g_fallback;  // the answer over an empty list, for a connection that breaks

void write_all(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void answer_empty_and_exit() {
  write_all(g_fallback);
  _exit(0);
}

// Libraries underneath (Xlib's authorisation notes, for one) may print; the caller reads only
// standard output.
void silence_stderr() {
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd < 0) return;
  dup2(null_fd, STDERR_FILENO);
  if (null_fd != STDERR_FILENO) close(null_fd);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace morvid::window_info;
  silence_stderr();
  std::signal(SIGPIPE, SIG_IGN);  // a reader that went away gets no answer, not a signal death
  try {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const auto parsed = parse_command(args);
    if (const auto* bad = std::get_if<BadArguments>(&parsed)) {
      write_all(bad->answer);
      return 0;
    }
    const Command& command = std::get<Command>(parsed);
    g_fallback = answer(command, {});
    write_all(answer(command, list_x11_windows(&answer_empty_and_exit)));
  } catch (...) {
    write_all(g_fallback);
  }
  return 0;
}
