// The minimal sealed store: one table of sealed events in an SQLite file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "morvid/core/fallible.hpp"

namespace morvid::core {

// Stores one sealed event in a new database file at `path` and reads it back: deletes any file
// (and stale write-ahead side files) at `path`, creates the table in write-ahead-log mode, inserts
// the bytes as row 1, reads row 1 on a second connection, then deletes the "-wal" and "-shm"
// side files. The database file itself is left for the caller. Any SQLite failure ends the round
// trip with SQLite's description of it; a path holding a NUL character is refused.
Fallible<std::vector<std::uint8_t>> roundtrip(const std::string& path,
                                              std::span<const std::uint8_t> sealed);

}  // namespace morvid::core
