/*
 * Runs a program through posix_spawn with pipes wired to its standard input and output, so a test
 * can feed it input, pull output against deadlines and reap it. start builds the pipes and the
 * changed environment and hands the parent's ends to a Subprocess. read_line and read_all share
 * one buffer that fill tops up from the output pipe through poll. wait caches the decoded status,
 * which is how the destructor knows whether the child still needs killing and reaping. run chains
 * the steps in the order write, close input, read everything, wait.
 */
#include "subprocess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

extern char** environ;

namespace morvid::testing {

namespace {

// Copies the current environment, dropping each entry whose name appears in `env`, then appends
// name=value for each change that has a value; so {"HOME", nullopt} removes HOME and adds nothing,
// while {"LANG", "C"} replaces it.
std::vector<std::string> changed_environment(const std::vector<EnvChange>& env) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    // An entry with no '=' makes find return npos, so the whole entry is taken as the name.
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [k, v] : env) replaced = replaced || k == name;
    if (!replaced) out.push_back(entry);
  }
  for (const auto& [k, v] : env) {
    if (v) out.push_back(k + "=" + *v);
  }
  return out;
}

// A normal exit maps to its code and a signal death to 128 plus the signal, so SIGKILL (9) gives
// 137; any other status gives -1.
int decode_status(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

}  // namespace

std::optional<Subprocess> Subprocess::start(const std::vector<std::string>& argv,
                                            const std::vector<EnvChange>& env) {
  int in[2];
  int out[2];
  // O_CLOEXEC keeps every pipe end out of the child except through the dup2 actions below, which
  // give descriptors 0 and 1 without that flag; a leaked copy of in[1] would keep the child from
  // ever seeing end of input.
  if (pipe2(in, O_CLOEXEC) != 0) return std::nullopt;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envs = changed_environment(env);
  std::vector<char*> envp;
  // The pointers refer into argv and envs, which stay alive until posix_spawn has returned.
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  // args[0] is used as a path as it stands; posix_spawn, unlike posix_spawnp, does not search
  // PATH.
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes the child's ends whether or not the spawn worked; otherwise reads of the
  // output would never see end of file after the child exits.
  close(in[0]);
  close(out[1]);
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    return std::nullopt;
  }
  return Subprocess(pid, in[1], out[0]);
}

Subprocess::Subprocess(Subprocess&& o) noexcept
    : pid_(o.pid_),
      in_(o.in_),
      out_(o.out_),
      eof_(o.eof_),
      buffer_(std::move(o.buffer_)),
      status_(o.status_) {
  // The moved-from object holds -1 in every handle, so its destructor closes and kills nothing.
  o.pid_ = -1;
  o.in_ = -1;
  o.out_ = -1;
}

Subprocess::~Subprocess() {
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
  // A child whose status was never collected is killed and reaped so no process outlives the test;
  // once wait has succeeded, status_ is set and this is skipped.
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    int raw = 0;
    waitpid(pid_, &raw, 0);
  }
}

bool Subprocess::write(std::string_view text) {
  // A program that already ended must not take the test down with SIGPIPE.
  static const bool ignored = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ignored;
  while (!text.empty()) {
    // A short write leaves the rest in `text` for the next pass; EINTR retries, and any other
    // error or a zero count (EPIPE, since SIGPIPE is ignored) gives false.
    const ssize_t n = ::write(in_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void Subprocess::close_stdin() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

void Subprocess::close_stdout() {
  if (out_ >= 0) close(out_);
  out_ = -1;
  eof_ = true;
}

// Reads at most one chunk, waiting no longer than the deadline; true means the caller may try
// again (data arrived or a signal interrupted), false means end of output, timeout, error or an
// already closed pipe.
bool Subprocess::fill(std::chrono::steady_clock::time_point deadline) {
  if (eof_ || out_ < 0) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // Less than a millisecond left rounds down to 0 and counts as expired, so poll never gets a zero
  // or negative timeout, which would return at once or block without limit.
  if (left.count() <= 0) return false;
  pollfd p{out_, POLLIN, 0};
  const int ready = poll(&p, 1, static_cast<int>(left.count()));
  if (ready <= 0) return ready < 0 && errno == EINTR;
  char chunk[4096];
  const ssize_t n = read(out_, chunk, sizeof chunk);
  if (n < 0) return errno == EINTR;
  if (n == 0) {
    eof_ = true;
    return false;
  }
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

std::optional<std::string> Subprocess::read_line(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Lines already buffered are handed out before any new read, so data left by an earlier fill
    // is served first.
    const auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    // A false fill alone does not end the wait: an error before the deadline loops again, so only
    // end of output or the passed deadline returns nothing, and a partial line without a line feed
    // stays buffered.
    if (!fill(deadline) && (eof_ || std::chrono::steady_clock::now() >= deadline)) {
      return std::nullopt;
    }
  }
}

std::string Subprocess::read_all(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!eof_ && std::chrono::steady_clock::now() < deadline) fill(deadline);
  std::string out = std::move(buffer_);
  // A moved-from string is valid but unspecified, so it is cleared before later fills append to
  // it.
  buffer_.clear();
  return out;
}

std::optional<int> Subprocess::wait(std::chrono::milliseconds limit) {
  if (status_) return status_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int raw = 0;
    // WNOHANG lets the loop check every 5 ms until the deadline instead of blocking.
    const pid_t r = waitpid(pid_, &raw, WNOHANG);
    if (r == pid_) {
      status_ = decode_status(raw);
      return status_;
    }
    // An error other than EINTR gives up at once rather than waiting out the deadline.
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

Finished run(const std::vector<std::string>& argv, const std::vector<EnvChange>& env,
             std::string_view input, std::chrono::milliseconds limit) {
  Finished f;
  auto p = Subprocess::start(argv, env);
  // When the program cannot start, both fields stay empty: no output and no status.
  if (!p) return f;
  // The write result is ignored so a program that exits early is still read and reaped; closing
  // its input before reading lets a program that reads to end of input finish.
  p->write(input);
  p->close_stdin();
  f.out = p->read_all(limit);
  // read_all and wait each get the full limit, so the whole run can take up to twice `limit`.
  f.status = p->wait(limit);
  return f;
}

}  // namespace morvid::testing
