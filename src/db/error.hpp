#pragma once

#include <stdexcept>
#include <string>

struct sqlite3;

namespace SQLite {
class Database;
class Exception;
}  // namespace SQLite

namespace zel::db {

// A failed database statement, described as clients see it in a 500 reply.
class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;

  // "error returned from database: (code: N) message"
  static DbError from_engine(int code, const std::string& message, int system_errno = 0);
  static DbError from_sqlite(const SQLite::Exception& e);
  // With the system's error of the connection's failure, which tells a full disk from other
  // failures of a write.
  static DbError from_sqlite(const SQLite::Exception& e, const SQLite::Database& db);
  // A statement that had to yield one row yielded none.
  static DbError no_rows();
  // A write refused without trying it: the database took none of the last ones.
  static DbError writes_refused();
  // A write refused without trying it since a sync of the log failed: until a restart, what the
  // file holds is unknown.
  static DbError writes_stopped();

  // SQLite's extended result code; 0 when the failure did not come from the engine.
  int extended_code() const { return extended_code_; }
  // A UNIQUE or PRIMARY KEY refusal: the row is already there, which a race may expect.
  bool is_unique_violation() const;
  // The database was busy or one of its tables locked: the same work may go through when tried
  // again. No other failure does.
  bool is_transient() const;
  // Any constraint refusal (CHECK, NOT NULL, FOREIGN KEY, UNIQUE...): SQLite undid that
  // statement alone and the transaction goes on.
  bool is_constraint_violation() const;
  // The request's doing, not the server's: a constraint refusal, or a row it named that is not
  // there. Any other failure is the disk's, the engine's or the server's own (a pool timeout).
  bool is_refusal() const { return is_constraint_violation() || names_missing_row_; }
  // The write found no room: the disk (or the process's file size limit) is full, or the file
  // takes no writes at all.
  bool cannot_write() const { return leaves_no_room(extended_code_, system_errno_); }

  // The sync of the log failed at a commit: the write may be stored or not. The next start's
  // recovery of the log decides it.
  bool sync_failed() const;

  // Whether an engine failure with that code and system error is one of those.
  static bool leaves_no_room(int extended_code, int system_errno);
  // The last failure on the connection, with the system's error of the file that failed.
  static DbError last_failure(sqlite3* connection);

 private:
  int extended_code_ = 0;
  int system_errno_ = 0;
  bool names_missing_row_ = false;
};

}  // namespace zel::db
