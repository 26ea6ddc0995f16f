/*
 * Reports the linked SQLite library's version and the engine string built around it.
 */
#include "morvid/core/version.hpp"

#include <sqlite3.h>

namespace morvid::core {

std::string sqlite_version() {
  const char* v = sqlite3_libversion();
  return v != nullptr ? v : "";
}

std::string engine_version() {
  return "morvid-core 0.0.1 (sqlite " + sqlite_version() + ", xchacha20poly1305)";
}

}  // namespace morvid::core
