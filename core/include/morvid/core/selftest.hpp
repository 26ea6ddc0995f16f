// The self-test: proves on the user's machine that the sealed store works end to end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "morvid/core/fallible.hpp"

namespace morvid::core {

inline constexpr std::string_view kSelfTestFileName = "morvid-e0-selftest.sqlite";

// One field per check.
struct SelfTest {
  std::string version;         // engine_version()
  std::string sqlite_version;  // the linked SQLite's version text
  bool roundtrip_ok = false;   // the bytes read back equal the sealed bytes and open to the sample
  bool tamper_rejected = false;     // flipping the last bit of the tag fails to open
  bool wrong_aad_rejected = false;  // opening with the second event's binding fails
  std::uint64_t sealed_len = 0;
  std::uint64_t plain_len = 0;

  bool all_ok() const { return roundtrip_ok && tamper_rejected && wrong_aad_rejected; }
};

// Seals the sample event under a fresh key, round-trips it through
// "<directory>/morvid-e0-selftest.sqlite" and checks opening, tampering and binding. The database
// file and its side files are deleted afterwards, whether the round trip worked or not.
Fallible<SelfTest> run_selftest(std::string_view directory);

// The self-test's JSON text, compact with keys in ascending byte order:
// {"ok":B,"result":{...}} with B = all checks passed, or {"error":message,"ok":false}.
std::string selftest_json(const Fallible<SelfTest>& outcome);

// run_selftest and selftest_json together; never throws.
std::string selftest_report(std::string_view directory);

}  // namespace morvid::core
