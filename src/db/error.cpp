#include "db/error.hpp"

#include <SQLiteCpp/Exception.h>
#include <fmt/format.h>

namespace zel::db {

DbError DbError::from_engine(int code, const std::string& message) {
  return DbError(fmt::format("error returned from database: (code: {}) {}", code, message));
}

DbError DbError::from_sqlite(const SQLite::Exception& e) { return from_engine(e.getExtendedErrorCode(), e.what()); }

DbError DbError::no_rows() { return DbError("no rows returned by a query that expected to return at least one row"); }

}  // namespace zel::db
