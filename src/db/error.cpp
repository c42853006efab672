#include "db/error.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <cerrno>

#include "platform/disk_full.hpp"

namespace zel::db {
namespace {

// The engine keeps the system's error of a failed commit on the file that failed, the log or the
// database, and not always on the connection.
int failure_errno(sqlite3* connection) {
  int code = 0;
  sqlite3_file* log = nullptr;
  if (sqlite3_file_control(connection, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) == SQLITE_OK && log != nullptr &&
      log->pMethods != nullptr) {
    log->pMethods->xFileControl(log, SQLITE_FCNTL_LAST_ERRNO, &code);
  }
  if (code == 0) sqlite3_file_control(connection, "main", SQLITE_FCNTL_LAST_ERRNO, &code);
  return code != 0 ? code : sqlite3_system_errno(connection);
}

}  // namespace

DbError DbError::from_engine(int code, const std::string& message, int system_errno) {
  DbError error(fmt::format("error returned from database: (code: {}) {}", code, message));
  error.extended_code_ = code;
  error.system_errno_ = system_errno;
  return error;
}

DbError DbError::from_sqlite(const SQLite::Exception& e) { return from_engine(e.getExtendedErrorCode(), e.what()); }

DbError DbError::from_sqlite(const SQLite::Exception& e, const SQLite::Database& db) {
  return from_engine(e.getExtendedErrorCode(), e.what(), failure_errno(db.getHandle()));
}

DbError DbError::no_rows() {
  DbError error("no rows returned by a query that expected to return at least one row");
  error.names_missing_row_ = true;
  return error;
}

DbError DbError::writes_refused() { return from_engine(SQLITE_FULL, sqlite3_errstr(SQLITE_FULL)); }

DbError DbError::writes_stopped() {
  return from_engine(SQLITE_IOERR_FSYNC, "writes stopped after a failed sync of the log");
}

bool DbError::sync_failed() const {
  return extended_code_ == SQLITE_IOERR_FSYNC || extended_code_ == SQLITE_IOERR_DIR_FSYNC;
}

bool DbError::is_transient() const {
  const int primary = extended_code_ & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool DbError::is_constraint_violation() const { return (extended_code_ & 0xff) == SQLITE_CONSTRAINT; }

bool DbError::is_unique_violation() const {
  return extended_code_ == SQLITE_CONSTRAINT_UNIQUE || extended_code_ == SQLITE_CONSTRAINT_PRIMARYKEY;
}

bool DbError::leaves_no_room(int extended_code, int system_errno) {
  switch (extended_code & 0xff) {
    case SQLITE_FULL:
    case SQLITE_READONLY:
      return true;
    case SQLITE_IOERR:
      // The engine says SQLITE_FULL only for a short write: a write refused whole, a sync or a
      // truncation that finds no room is an I/O error with the system's reason.
      return platform::is_disk_full(system_errno);
    default:
      return false;
  }
}

DbError DbError::last_failure(sqlite3* connection) {
  return from_engine(sqlite3_extended_errcode(connection), sqlite3_errmsg(connection), failure_errno(connection));
}

}  // namespace zel::db
