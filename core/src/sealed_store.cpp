/*
 * Writes one sealed blob into a freshly created SQLite database in write-ahead mode, then closes
 * it, reopens it and reads the blob back, showing that the bytes survive storage unchanged. Each
 * connection lives in its own block, so the writer is closed before the reader opens. Only the
 * side files are removed at the end; the main file is left for the caller.
 */
#include "morvid/core/sealed_store.hpp"

#include "files.hpp"
#include "sqlite_db.hpp"

namespace morvid::core {

namespace {
constexpr const char* kCreate =
    "PRAGMA journal_mode=WAL;\n"
    "             CREATE TABLE events(seq INTEGER PRIMARY KEY, sealed BLOB NOT NULL);";
}  // namespace

Fallible<std::vector<std::uint8_t>> roundtrip(const std::string& path,
                                              std::span<const std::uint8_t> sealed) {
  // The path is passed on as a C string, so an embedded NUL would silently shorten it.
  if (path.find('\0') != std::string::npos) {
    return Failure{"the database path contains a NUL character"};
  }
  // A stale write-ahead log beside a new, empty file would be replayed into it.
  files::remove_database_files(path);
  {
    MORVID_TRY_INTO(auto db, sql::Connection::open(path));
    MORVID_TRY(db->exec(kCreate));
    MORVID_TRY_INTO(sql::Statement * insert,
                    db->cached("INSERT INTO events(seq, sealed) VALUES (1, ?1)"));
    // Reset before binding, since a cached statement may still carry state from an earlier use.
    insert->reset();
    insert->bind_blob(1, sealed);
    MORVID_TRY(insert->run());
  }
  std::vector<std::uint8_t> read;
  {
    MORVID_TRY_INTO(auto db, sql::Connection::open(path));
    MORVID_TRY_INTO(sql::Statement * select, db->cached("SELECT sealed FROM events WHERE seq = 1"));
    select->reset();
    MORVID_TRY_INTO(const bool row, select->step());
    if (!row) return Failure{"the stored event was not found"};
    const auto bytes = select->column_blob(0);
    read.assign(bytes.begin(), bytes.end());
    // Reset before the block ends, so the read is finished before the connection closes.
    select->reset();
  }
  files::remove_side_files(path);
  return read;
}

}  // namespace morvid::core
