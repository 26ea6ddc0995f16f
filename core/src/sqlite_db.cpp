/*
 * Wraps the SQLite C API. Connection owns the sqlite3 handle and a cache of prepared statements
 * keyed by SQL text, and it hands out raw Statement pointers that live as long as the connection
 * does. Each use of a statement runs reset, then the binds, then step or run. A bind failure is
 * held until step reports it. step resets the statement on an error and run resets it on
 * completion, so neither leaves a read transaction open. Errors come back as Failures carrying
 * SQLite's message.
 */
#include "sqlite_db.hpp"

#include <sqlite3.h>

namespace morvid::core::sql {

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  // sqlite3_reset keeps the earlier bindings, so a parameter that is not rebound carries its old
  // value into the next use.
  bind_rc_ = SQLITE_OK;
}

Statement& Statement::bind_int(int index, std::int64_t v) {
  const int rc = sqlite3_bind_int64(stmt_, index, v);
  // Only the first failure is kept, so step reports the earliest bad bind.
  if (bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}

Statement& Statement::bind_null(int index) {
  const int rc = sqlite3_bind_null(stmt_, index);
  if (bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}

Statement& Statement::bind_blob(int index, std::span<const std::uint8_t> bytes) {
  // A zero-length blob must still be a blob, not NULL: give SQLite a non-null pointer.
  static const std::uint8_t kEmpty = 0;
  const void* data = bytes.empty() ? &kEmpty : bytes.data();
  // SQLITE_STATIC means SQLite keeps the pointer without copying, so the bytes must stay alive
  // until the statement has been stepped.
  const int rc = sqlite3_bind_blob64(stmt_, index, data, bytes.size(), SQLITE_STATIC);
  if (bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}

Statement& Statement::bind_text(int index, std::string_view text) {
  const int rc =
      sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
  if (bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}

Fallible<bool> Statement::step() {
  if (bind_rc_ != SQLITE_OK) return Failure{sqlite3_errstr(bind_rc_)};
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The message is taken before the reset, and the reset ends the failed statement's transaction.
  Failure failure{owner_.error_text()};
  sqlite3_reset(stmt_);
  return failure;
}

Status Statement::run() {
  for (;;) {
    MORVID_TRY_INTO(const bool row, step());
    if (!row) break;
  }
  sqlite3_reset(stmt_);
  return Status::success();
}

std::int64_t Statement::column_int(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

std::span<const std::uint8_t> Statement::column_blob(int column) const {
  const void* p = sqlite3_column_blob(stmt_, column);
  const int n = sqlite3_column_bytes(stmt_, column);
  // A NULL column and a zero-length blob both give an empty span.
  if (p == nullptr || n <= 0) return {};
  return {static_cast<const std::uint8_t*>(p), static_cast<std::size_t>(n)};
}

Fallible<std::unique_ptr<Connection>> Connection::open(const std::string& path) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(
      path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open can still return a handle that holds the message, and that handle has to be
    // closed.
    std::string text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return Failure{std::move(text)};
  }
  return std::unique_ptr<Connection>(new Connection(db));
}

Connection::~Connection() {
  cache_.clear();  // statements are finalised before the connection closes
  sqlite3_close_v2(db_);
}

Status Connection::exec(const std::string& sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return Status::success();
  std::string text = message != nullptr ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  return Failure{std::move(text)};
}

// Entries are keyed by the exact text, so two spellings of one query are prepared separately. Text
// made only of whitespace or comments prepares to no statement and gives "empty statement".
Fallible<Statement*> Connection::cached(std::string_view sql) {
  const auto found = cache_.find(std::string(sql));
  if (found != cache_.end()) return found->second.get();
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK || stmt == nullptr) {
    sqlite3_finalize(stmt);
    return Failure{rc != SQLITE_OK ? error_text() : std::string("empty statement")};
  }
  auto owned = std::unique_ptr<Statement>(new Statement(*this, stmt));
  Statement* raw = owned.get();
  cache_.emplace(std::string(sql), std::move(owned));
  return raw;
}

std::int64_t Connection::changes() const {
  return sqlite3_changes64(db_);
}

std::int64_t Connection::last_insert_rowid() const {
  return sqlite3_last_insert_rowid(db_);
}

Fallible<std::int64_t> Connection::query_int(std::string_view sql) {
  MORVID_TRY_INTO(Statement * st, cached(sql));
  st->reset();
  MORVID_TRY_INTO(const bool row, st->step());
  // A query that yields no row also reads as 0.
  const std::int64_t v = row ? st->column_int(0) : 0;
  st->reset();
  return v;
}

std::string Connection::error_text() const {
  return sqlite3_errmsg(db_);
}

}  // namespace morvid::core::sql
