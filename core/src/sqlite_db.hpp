// A thin RAII layer over SQLite: a connection with a statement cache, and statements whose
// failures come back as Failures carrying SQLite's own description.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "morvid/core/fallible.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace morvid::core::sql {

class Connection;

// A prepared statement. Bind errors are remembered and reported by the next step, so a chain of
// binds needs one check. Every use begins with reset(), which also ends any earlier use.
class Statement {
 public:
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Ends the previous use (a statement left mid-result keeps a read transaction open).
  void reset();
  Statement& bind_int(int index, std::int64_t v);
  Statement& bind_null(int index);
  Statement& bind_blob(int index, std::span<const std::uint8_t> bytes);
  Statement& bind_text(int index, std::string_view text);

  // Steps once: true when a row is ready, false when the statement has finished.
  Fallible<bool> step();
  // Steps to the end, ignoring rows, then resets.
  Status run();

  std::int64_t column_int(int column) const;
  // The column's bytes; valid until the next step or reset.
  std::span<const std::uint8_t> column_blob(int column) const;

 private:
  friend class Connection;
  Statement(Connection& owner, sqlite3_stmt* stmt) : owner_(owner), stmt_(stmt) {}
  Connection& owner_;
  sqlite3_stmt* stmt_;
  int bind_rc_ = 0;
};

// One connection, owned by one thread at a time.
class Connection {
 public:
  // Opens (creating if needed) the database file at `path`. The path is taken literally, never
  // as a URI; callers make sure it holds no NUL character.
  static Fallible<std::unique_ptr<Connection>> open(const std::string& path);

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs a batch of statements.
  Status exec(const std::string& sql);
  // The statement for `sql` from this connection's cache, prepared on first use.
  Fallible<Statement*> cached(std::string_view sql);
  // Rows changed by the last insert, update or delete, and the rowid of the last insert.
  std::int64_t changes() const;
  std::int64_t last_insert_rowid() const;
  // A one-column, one-row query read as an integer (NULL reads as 0).
  Fallible<std::int64_t> query_int(std::string_view sql);

  // The connection's latest error description.
  std::string error_text() const;

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_;
  std::unordered_map<std::string, std::unique_ptr<Statement>> cache_;
};

}  // namespace morvid::core::sql
