// File names and file housekeeping of the store's database files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "morvid/core/fallible.hpp"

namespace morvid::core::files {

// Joins the host's directory and a database file name. Refuses a directory holding a NUL
// character (SQLite and the file system would silently cut the name there and touch another
// file). A result that SQLite could read as a "file:" URI is written as "./file:..." instead.
Fallible<std::string> database_path(std::string_view directory, std::string_view file_name);

// Deletes the file at `path` if it is not a directory; errors are ignored.
void remove_quietly(const std::string& path);
// Deletes the database file and its "-wal" and "-shm" side files; errors are ignored.
void remove_database_files(const std::string& path);
// Deletes the "-wal" and "-shm" side files only.
void remove_side_files(const std::string& path);
// Size of the database file plus its side files (absent files count 0).
std::uint64_t database_bytes(const std::string& path);

}  // namespace morvid::core::files
