#include "db/error.hpp"

#include <SQLiteCpp/Exception.h>
#include <fmt/format.h>
#include <sqlite3.h>

namespace zel::db {

DbError DbError::from_engine(int code, const std::string& message) {
  DbError error(fmt::format("error returned from database: (code: {}) {}", code, message));
  error.extended_code_ = code;
  return error;
}

DbError DbError::from_sqlite(const SQLite::Exception& e) { return from_engine(e.getExtendedErrorCode(), e.what()); }

DbError DbError::no_rows() { return DbError("no rows returned by a query that expected to return at least one row"); }

bool DbError::is_constraint_violation() const { return (extended_code_ & 0xff) == SQLITE_CONSTRAINT; }

bool DbError::is_unique_violation() const {
  return extended_code_ == SQLITE_CONSTRAINT_UNIQUE || extended_code_ == SQLITE_CONSTRAINT_PRIMARYKEY;
}

}  // namespace zel::db
