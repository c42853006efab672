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

  // SQLite's extended result code; 0 when the failure did not come from the engine.
  int extended_code() const { return extended_code_; }
  // A UNIQUE or PRIMARY KEY refusal: the row is already there, which a race may expect.
  bool is_unique_violation() const;
  // Any constraint refusal (CHECK, NOT NULL, FOREIGN KEY, UNIQUE...): SQLite undid that
  // statement alone and the transaction goes on.
  bool is_constraint_violation() const;

 private:
  int extended_code_ = 0;
};

}  // namespace zel::db
