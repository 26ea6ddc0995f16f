// Test support: start a program with pipes on its standard input and output, talk to it line
// by line with time limits, and collect its exit status.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvid::testing {

// An environment change: set the variable to the value, or remove it when there is none.
using EnvChange = std::pair<std::string, std::optional<std::string>>;

class Subprocess {
 public:
  // Starts argv[0] (a path) with the current environment changed by `env`. Standard error is
  // inherited. Returns nothing when the program cannot be started.
  static std::optional<Subprocess> start(const std::vector<std::string>& argv,
                                         const std::vector<EnvChange>& env = {});

  Subprocess(Subprocess&& other) noexcept;
  Subprocess& operator=(Subprocess&&) = delete;
  Subprocess(const Subprocess&) = delete;
  ~Subprocess();  // kills the program if it is still running

  pid_t pid() const { return pid_; }

  // Writes all of `text` to the program's standard input; false when the pipe is broken.
  bool write(std::string_view text);
  void close_stdin();
  void close_stdout();  // stop reading: the program's writes then fail

  // The next line of standard output without its line feed; nothing at end of output or when
  // no full line arrives within `limit`.
  std::optional<std::string> read_line(std::chrono::milliseconds limit);
  // Everything until the program closes its standard output (or `limit` passes).
  std::string read_all(std::chrono::milliseconds limit);

  // The exit status (128 + signal number for a signal death), or nothing if it does not end
  // within `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit);

 private:
  Subprocess(pid_t pid, int in, int out) : pid_(pid), in_(in), out_(out) {}
  bool fill(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  bool eof_ = false;
  std::string buffer_;
  std::optional<int> status_;
};

struct Finished {
  std::string out;
  std::optional<int> status;
};

// Starts the program, writes `input`, closes its standard input and waits for it to finish.
Finished run(const std::vector<std::string>& argv, const std::vector<EnvChange>& env = {},
             std::string_view input = {},
             std::chrono::milliseconds limit = std::chrono::milliseconds(20000));

}  // namespace morvid::testing
