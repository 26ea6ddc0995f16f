// Version texts of the event store core.
#pragma once

#include <string>

namespace morvid::core {

// The linked SQLite library's version, as the library reports it (for example "3.40.1").
std::string sqlite_version();

// "morvid-core 0.0.1 (sqlite " + sqlite_version() + ", xchacha20poly1305)".
std::string engine_version();

}  // namespace morvid::core
