/*
 * Tests selftest_report, which works in a scratch SQLite file inside the given directory. Its JSON
 * report gives the plaintext and sealed sizes, whether a roundtrip succeeded, and whether tampered
 * data and wrong additional data were rejected. Keys come out in byte order. Success gives ok true
 * with a result object, and failure gives an error text with ok false. The tests also pin
 * engine_version and require that no file is left behind.
 */
#include "morvid/core/selftest.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "morvid/core/version.hpp"
#include "temp_dir.hpp"

namespace morvid::core {
namespace {

using testing::keys_in_order;
using testing::TempDir;

TEST(SelfTest, PassesAndLeavesNothingBehind) {
  TempDir dir;
  const std::string report = selftest_report(dir.path());
  // sealed_len is plain_len plus the 40 bytes of nonce and tag: 67 + 40 = 107.
  const std::string expected =
      "{\"ok\":true,\"result\":{\"plain_len\":67,\"roundtrip_ok\":true,"
      "\"sealed_len\":107,\"sqlite_version\":\"" +
      sqlite_version() + "\",\"tamper_rejected\":true,\"version\":\"" + engine_version() +
      "\",\"wrong_aad_rejected\":true}}";
  EXPECT_EQ(report, expected);
  EXPECT_TRUE(dir.entries().empty());
}

TEST(SelfTest, VersionTextNamesSqliteAndTheCipher) {
  EXPECT_EQ(engine_version(),
            "morvid-core 0.0.1 (sqlite " + sqlite_version() + ", xchacha20poly1305)");
  EXPECT_FALSE(sqlite_version().empty());
}

TEST(SelfTest, ReplacesAGarbageDatabaseFile) {
  TempDir dir;
  // Garbage left under the scratch name is replaced rather than reported.
  std::ofstream(dir.file("morvid-e0-selftest.sqlite")) << "garbage, not SQLite";
  std::ofstream(dir.file("morvid-e0-selftest.sqlite-wal")) << "garbage";
  const std::string report = selftest_report(dir.path());
  EXPECT_EQ(report.rfind("{\"ok\":true,", 0), 0u) << report;
  EXPECT_TRUE(dir.entries().empty());
}

TEST(SelfTest, BadDirectoriesGiveAnErrorReport) {
  TempDir dir;
  std::ofstream(dir.file("plain-file")) << "x";
  std::filesystem::create_directories(dir.file("occupied/morvid-e0-selftest.sqlite"));
  struct Case {
    std::string directory;
    std::string report;  // empty: any error report
  };
  // A directory occupying the scratch name gives an unspecified error text, so only the report's
  // shape is checked. The length-7 constructor keeps the NUL inside the last path.
  const Case cases[] = {
      {dir.file("missing"), "{\"error\":\"unable to open database file\",\"ok\":false}"},
      {dir.file("plain-file"), "{\"error\":\"unable to open database file\",\"ok\":false}"},
      {dir.file("occupied"), ""},
      {std::string("/tmp\0/x", 7),
       "{\"error\":\"the directory name contains a NUL character\","
       "\"ok\":false}"},
  };
  for (const Case& c : cases) {
    const std::string report = selftest_report(c.directory);
    if (!c.report.empty()) {
      EXPECT_EQ(report, c.report) << c.directory;
    } else {
      EXPECT_EQ(keys_in_order(report), (std::vector<std::string>{"error", "ok"})) << report;
      EXPECT_NE(report.find("\"ok\":false}"), std::string::npos) << report;
    }
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("occupied/morvid-e0-selftest.sqlite")));
}

TEST(SelfTest, ReadOnlyDirectoryGivesAnErrorReport) {
  // The superuser ignores permission bits, so the read-only directory would not make the run fail.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  TempDir dir;
  std::filesystem::permissions(
      dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  EXPECT_EQ(selftest_report(dir.path()),
            "{\"error\":\"unable to open database file\",\"ok\":false}");
}

}  // namespace
}  // namespace morvid::core
