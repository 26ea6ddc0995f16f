// SHA-256 of 1 MiB: the engine's digest (OpenSSL libcrypto) against libsodium's, which the event
// store links anyway; the faster one backs the content hash.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <vector>

#include "morvid/rules/sha256.hpp"

namespace {

const std::vector<unsigned char>& mebibyte() {
  static const std::vector<unsigned char> data = [] {
    std::vector<unsigned char> d(1 << 20);
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<unsigned char>(i * 131 + 7);
    return d;
  }();
  return data;
}

void BM_Sha256_Engine_1MiB(benchmark::State& state) {
  const auto& d = mebibyte();
  for (auto _ : state) benchmark::DoNotOptimize(morvid::sha256_hex(d.data(), d.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.size()));
}
BENCHMARK(BM_Sha256_Engine_1MiB);

void BM_Sha256_Libsodium_1MiB(benchmark::State& state) {
  const auto& d = mebibyte();
  unsigned char out[crypto_hash_sha256_BYTES];
  for (auto _ : state) {
    crypto_hash_sha256(out, d.data(), d.size());
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.size()));
}
BENCHMARK(BM_Sha256_Libsodium_1MiB);

}  // namespace
