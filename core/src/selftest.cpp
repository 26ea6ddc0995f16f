/*
 * Self-test of sealing plus storage. It generates a key, seals a fixed sample under fixed
 * associated data, stores and reloads it through roundtrip, and opens the result. It also checks
 * that a flipped byte and different associated data are both refused. run_selftest gathers these
 * checks into a SelfTest, selftest_json renders either that or the error as compact JSON, and
 * selftest_report turns thrown exceptions into the same error form.
 */
#include "morvid/core/selftest.hpp"

#include <algorithm>
#include <exception>
#include <new>

#include "files.hpp"
#include "json_writer.hpp"
#include "morvid/core/seal.hpp"
#include "morvid/core/sealed_store.hpp"
#include "morvid/core/version.hpp"

namespace morvid::core {

namespace {

constexpr std::string_view kSample =
    "morvid e0 selftest: receive 12 x Dell WD19 dock at site A / shelf 3";
constexpr std::string_view kSampleAad = "org:e0|partition:1|event:0001";
// Differs from kSampleAad only in the event number, so opening under it must fail even though key
// and ciphertext are untouched.
constexpr std::string_view kOtherAad = "org:e0|partition:1|event:0002";

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

Fallible<SelfTest> run_selftest(std::string_view directory) {
  MORVID_TRY_INTO(const DataKey key, DataKey::generate());
  MORVID_TRY_INTO(const auto sealed, seal(key, bytes_of(kSample), bytes_of(kSampleAad)));

  MORVID_TRY_INTO(const std::string path, files::database_path(directory, kSelfTestFileName));
  auto read_back = roundtrip(path, sealed);
  // Database files are removed before the roundtrip result is examined, so a failed roundtrip
  // still leaves no file behind.
  files::remove_database_files(path);
  MORVID_TRY_INTO(const auto stored, std::move(read_back));

  MORVID_TRY_INTO(const auto opened, open(key, stored, bytes_of(kSampleAad)));

  SelfTest t;
  t.roundtrip_ok =
      std::ranges::equal(stored, sealed) && std::ranges::equal(opened, bytes_of(kSample));
  auto tampered = sealed;
  // The last byte belongs to the authentication tag, since sealed data ends with the tag. Flipping
  // its low bit must make open fail.
  tampered.back() ^= 1;
  t.tamper_rejected = !open(key, tampered, bytes_of(kSampleAad)).ok();
  t.wrong_aad_rejected = !open(key, sealed, bytes_of(kOtherAad)).ok();
  t.version = engine_version();
  t.sqlite_version = sqlite_version();
  t.sealed_len = sealed.size();
  t.plain_len = kSample.size();
  return t;
}

std::string selftest_json(const Fallible<SelfTest>& outcome) {
  json::Object top;
  if (!outcome.ok()) {
    // json::Object sorts keys by byte when it renders, so the order of these set calls does not
    // affect the output.
    top.set("error", std::string_view(outcome.error())).set("ok", false);
    return top.text();
  }
  const SelfTest& t = outcome.value();
  json::Object result;
  result.set("plain_len", t.plain_len)
      .set("roundtrip_ok", t.roundtrip_ok)
      .set("sealed_len", t.sealed_len)
      .set("sqlite_version", std::string_view(t.sqlite_version))
      .set("tamper_rejected", t.tamper_rejected)
      .set("version", std::string_view(t.version))
      .set("wrong_aad_rejected", t.wrong_aad_rejected);
  top.set("ok", t.all_ok()).set("result", result);
  return top.text();
}

std::string selftest_report(std::string_view directory) {
  try {
    return selftest_json(run_selftest(directory));
  } catch (const std::bad_alloc&) {
    // Caught separately so an allocation failure still produces a fixed, readable error message.
    return selftest_json(Failure{"out of memory"});
  } catch (const std::exception& e) {
    return selftest_json(Failure{e.what()});
  }
}

}  // namespace morvid::core
