/*
 * Tests roundtrip, which stores a byte string as a blob in an SQLite database at the given path
 * and reads it back, leaving only the database file in the directory. Failures carry SQLite's own
 * error text. The cases cover arbitrary and empty blobs, garbage files left in the way, unusable
 * paths, and a path with an embedded NUL.
 */
#include "morvid/core/sealed_store.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "temp_dir.hpp"

namespace morvid::core {
namespace {

using testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

TEST(Roundtrip, ReadsBackTheBytesAndLeavesOnlyTheDatabaseFile) {
  TempDir dir;
  const Bytes sealed = {0, 1, 2, 0xFF, 0, 0x80};
  auto r = roundtrip(dir.file("store.sqlite"), sealed);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), sealed);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"store.sqlite"});
}

TEST(Roundtrip, EmptyBytesStayAnEmptyBlob) {
  TempDir dir;
  auto r = roundtrip(dir.file("store.sqlite"), {});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r.value().empty());
}

TEST(Roundtrip, ReplacesGarbageAndStaleSideFiles) {
  TempDir dir;
  const std::string path = dir.file("store.sqlite");
  // A garbage database and stale -wal and -shm files must not stop the write. All three are
  // replaced.
  for (const std::string& name : {path, path + "-wal", path + "-shm"}) {
    std::ofstream(name) << "not a database, not a log";
  }
  const Bytes sealed(200, 0x5A);
  auto r = roundtrip(path, sealed);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), sealed);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"store.sqlite"});
}

TEST(Roundtrip, FailuresCarrySqliteDescriptions) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("store.sqlite"));
  std::ofstream(dir.file("plain-file")) << "x";
  struct Case {
    std::string path;
    const char* error;
  };
  // A missing parent and a parent that is a plain file both give SQLite's open error. A directory
  // at the path gives some error and must be left in place.
  const Case cases[] = {
      {dir.file("missing/store.sqlite"), "unable to open database file"},
      {dir.file("plain-file/store.sqlite"), "unable to open database file"},
      {dir.file("store.sqlite"), nullptr},  // a directory in the way: some SQLite error
  };
  for (const Case& c : cases) {
    auto r = roundtrip(c.path, Bytes{1});
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_FALSE(r.error().empty());
    if (c.error != nullptr) {
      EXPECT_EQ(r.error(), c.error) << c.path;
    }
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("store.sqlite")));
}

TEST(Roundtrip, RefusesAPathWithANul) {
  TempDir dir;
  std::string path = dir.file("store.sqlite");
  // size-7 places the NUL after store in store.sqlite, so any C-string use of the path would see a
  // shorter name. The call must fail and create nothing at all.
  path.insert(path.size() - 7, 1, '\0');
  auto r = roundtrip(path, Bytes{1});
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(dir.entries().empty());
}

}  // namespace
}  // namespace morvid::core
