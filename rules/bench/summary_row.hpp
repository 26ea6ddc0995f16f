// A row of the `make bench` summary table written straight from a C++ benchmark, for figures
// that are not a time against a peer's time (peak memory, an absolute bound): the same JSON line
// bench/node/summary.js writes, appended to the file MORVID_BENCH_SUMMARY names (nothing
// without it, as when the benchmark is run by hand).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace morvid::bench {

inline void summary_row(const std::string& job, const std::string& engine, const std::string& peer,
                        double ratio, const std::string& target, bool met) {
  const char* file = std::getenv("MORVID_BENCH_SUMMARY");
  if (!file || !*file) return;
  std::FILE* f = std::fopen(file, "a");
  if (!f) return;
  // The texts are the benchmark's own, without quotes or backslashes.
  std::fprintf(f, "{\"job\":\"%s\",\"engine\":\"%s\",\"peer\":\"%s\",\"ratio\":%.4f,\"target\":\"%s\",\"met\":%s}\n",
               job.c_str(), engine.c_str(), peer.c_str(), ratio, target.c_str(), met ? "true" : "false");
  std::fclose(f);
}

}  // namespace morvid::bench
