/*
 * Reads the process's peak resident set size from getrusage and returns it in MiB. macOS reports
 * the figure in bytes and Linux in KiB, so each is scaled to match.
 */
#include "peak_memory.hpp"

#include <sys/resource.h>

namespace morvid::core {

double peak_rss_mib() {
  struct rusage usage {};
  if (::getrusage(RUSAGE_SELF, &usage) != 0 || usage.ru_maxrss <= 0) return 0;
#if defined(__APPLE__)
  const double bytes = static_cast<double>(usage.ru_maxrss);  // macOS reports bytes
#else
  const double bytes = static_cast<double>(usage.ru_maxrss) * 1024.0;  // Linux reports KiB
#endif
  return bytes / (1024.0 * 1024.0);
}

}  // namespace morvid::core
