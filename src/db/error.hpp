#pragma once

#include <stdexcept>
#include <string>

namespace SQLite {
class Exception;
}

namespace zel::db {

// A failed database statement, described as clients see it in a 500 reply.
class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;

  // "error returned from database: (code: N) message"
  static DbError from_engine(int code, const std::string& message);
  static DbError from_sqlite(const SQLite::Exception& e);
  // A statement that had to yield one row yielded none.
  static DbError no_rows();
};

}  // namespace zel::db
