// The process's peak resident memory.
#pragma once

namespace morvid::core {

// Peak resident set size in MiB, or 0 when the system does not tell.
double peak_rss_mib();

}  // namespace morvid::core
