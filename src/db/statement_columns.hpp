#pragma once

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <cstddef>
#include <string>
#include <vector>

namespace zel::db {

// The result columns of one prepared statement, for reads by name. A decoder reads a row's
// columns in the same order every row: the n-th read is looked for first where the n-th read
// of the previous row found its column, checked by name, so a row costs one comparison a
// column instead of a search. A name the result gives twice is its last column.
class StatementColumns {
 public:
  // The column of the `nth` read of a row, asking for `name`; null when the result has none.
  // The statement must be on a row the first time.
  const SQLite::Column* find(SQLite::Statement& stmt, std::size_t nth, const char* name);

 private:
  struct Named {
    std::string name;
    SQLite::Column column;  // reads the statement's current row, whichever it is
  };

  int search(const char* name) const;

  std::vector<Named> columns_;
  std::vector<int> by_read_;  // the column each read of a row found last, -1 for none
};

}  // namespace zel::db
