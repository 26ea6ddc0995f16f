// Faults of the world around the store: a full disk, a directory removed during a run and a
// process killed during ingest. Each ends in an error report or leaves an intact database with
// every committed batch; none crashes or reports success for work it did not do.
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "morvid/core/selftest.hpp"
#include "morvid/core/spike.hpp"
#include "temp_dir.hpp"

namespace morvid::core {
namespace {

using testing::TempDir;

// What a child process did: whether it ended by itself, its exit status and what it wrote.
struct Child {
  pid_t pid = -1;
  int read_fd = -1;
};

struct Ended {
  bool exited = false;  // ended by itself (no signal)
  int status = -1;
  std::string output;
};

// Runs `body` in a child process whose files may grow to at most `max_file_bytes` (none:
// unlimited); the child ignores SIGXFSZ, so an oversized write fails with EFBIG instead of
// killing it. The child writes body()'s text to the parent.
Child start_child(std::function<std::string()> body, rlim_t max_file_bytes = RLIM_INFINITY) {
  int fds[2];
  if (::pipe(fds) != 0) ADD_FAILURE() << "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{max_file_bytes, max_file_bytes};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(90);
    const std::string out = body();
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) ::_exit(91);
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  return Child{pid, fds[0]};
}

Ended finish(Child child) {
  Ended e;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(child.read_fd, buf, sizeof buf)) > 0) e.output.append(buf, static_cast<std::size_t>(n));
  ::close(child.read_fd);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  e.exited = WIFEXITED(status);
  e.status = e.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  return e;
}

bool is_error_report(const std::string& text) {
  const std::string head = "{\"error\":\"", tail = "\",\"ok\":false}";
  return text.size() > head.size() + tail.size() && text.rfind(head, 0) == 0 &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string spike(const std::string& dir, std::uint64_t count) {
  SpikeOptions o;
  o.directory = dir;
  o.count = count;
  o.platform = "test";
  return spike_report(o);
}

// A one-value query on an open connection; -1 when it fails.
std::int64_t query_int(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  std::int64_t v = -1;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
    v = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  return v;
}

std::string query_text(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  std::string v = "(failed)";
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
    v = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  return v;
}

// Committed events in the spike database; -1 when it cannot be read yet.
std::int64_t committed_events(const std::string& path) {
  sqlite3* db = nullptr;
  std::int64_t n = -1;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 1000);
    n = query_int(db, "SELECT count(*) FROM events");
  }
  sqlite3_close(db);
  return n;
}

// The database left behind is whole: SQLite finds no damage, the log holds whole batches
// numbered without gaps, at least `at_least` events, and every projection row of the history
// points at a stored event.
void expect_intact(const std::string& path, std::int64_t at_least) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  EXPECT_EQ(query_text(db, "PRAGMA integrity_check"), "ok");
  // A run stopped inside its creation batch may have made only some of the tables.
  const bool has_events = query_int(db, "SELECT count(*) FROM sqlite_master WHERE name = 'events'") == 1;
  const bool has_history = query_int(db, "SELECT count(*) FROM sqlite_master WHERE name = 'history'") == 1;
  const std::int64_t events = has_events ? query_int(db, "SELECT count(*) FROM events") : 0;
  EXPECT_GE(events, at_least);
  EXPECT_EQ(events % static_cast<std::int64_t>(kSpikeBatch), 0) << events << " events";
  if (has_events) {
    EXPECT_EQ(query_int(db, "SELECT coalesce(max(seq), 0) FROM events"), events);
  }
  if (has_events && has_history) {
    EXPECT_EQ(query_int(db, "SELECT count(*) FROM history WHERE seq NOT IN (SELECT seq FROM events)"), 0);
  }
  sqlite3_close(db);
}

TEST(StoreFaults, SelfTestOnAFullDiskGivesAnErrorReport) {
  TempDir dir;
  const std::string path = dir.path();
  for (rlim_t limit : {rlim_t{0}, rlim_t{512}, rlim_t{4096}}) {
    const Ended e = finish(start_child([&] { return selftest_report(path); }, limit));
    ASSERT_TRUE(e.exited && e.status == 0) << "limit " << limit << ": ended by signal " << e.status;
    EXPECT_TRUE(is_error_report(e.output)) << "limit " << limit << ": " << e.output;
  }
}

TEST(StoreFaults, SpikeOnAFullDiskGivesAnErrorReportAndLeavesWholeBatches) {
  TempDir dir;
  const std::string path = dir.path();
  for (rlim_t limit : {rlim_t{0}, rlim_t{256 * 1024}, rlim_t{2 * 1024 * 1024}}) {
    const Ended e = finish(start_child([&] { return spike(path, 20000); }, limit));
    ASSERT_TRUE(e.exited && e.status == 0) << "limit " << limit << ": ended by signal " << e.status;
    EXPECT_TRUE(is_error_report(e.output)) << "limit " << limit << ": " << e.output;
    const std::string db = dir.file(std::string(kSpikeFileName));
    if (std::filesystem::exists(db) && std::filesystem::file_size(db) > 0) expect_intact(db, 0);
  }
}

TEST(StoreFaults, SpikeWhoseDirectoryIsRemovedDuringTheRunGivesAnErrorReport) {
  TempDir parent;
  const std::string dir = parent.file("run");
  std::filesystem::create_directory(dir);
  const std::string db = dir + "/" + std::string(kSpikeFileName);
  Child child = start_child([&] { return spike(dir, 30000); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(db) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The run may create a side file while the directory is being emptied: retry until it is gone.
  std::error_code ec;
  for (int tries = 0; tries < 1000 && std::filesystem::exists(dir); ++tries) std::filesystem::remove_all(dir, ec);
  EXPECT_FALSE(std::filesystem::exists(dir));
  const Ended e = finish(child);
  ASSERT_TRUE(e.exited && e.status == 0) << "ended by signal " << e.status;
  // The run cannot open its database again for the cold start: it reports that, and does not
  // claim a benchmark of files that are gone.
  EXPECT_TRUE(is_error_report(e.output)) << e.output;
}

TEST(StoreFaults, SpikeKilledDuringIngestLeavesEveryCommittedBatch) {
  TempDir dir;
  const std::string db = dir.file(std::string(kSpikeFileName));
  Child child = start_child([&] { return spike(dir.path(), 40000); });
  // Wait until at least one batch is committed (as a reader sees it), then kill the writer.
  std::int64_t seen = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (seen < static_cast<std::int64_t>(kSpikeBatch) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (std::filesystem::exists(db)) seen = committed_events(db);
  }
  ::kill(child.pid, SIGKILL);
  const Ended e = finish(child);
  ASSERT_GE(seen, static_cast<std::int64_t>(kSpikeBatch)) << "no batch was committed in time";
  if (e.exited) GTEST_SKIP() << "the run ended before it could be killed";
  expect_intact(db, seen);
}

}  // namespace
}  // namespace morvid::core
