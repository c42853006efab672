#pragma once

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <cstddef>
#include <string>
#include <vector>

namespace zel::db {

// The name a read of a row asks for. A name written in the program's text is checked, when it
// is compiled, to be a constant, so that once its column is found its address alone tells it
// from any other name; a name made at run time is compared by its text on every row.
class ColumnName {
 public:
  template <std::size_t N>
  consteval ColumnName(const char (&name)[N]) : text_(name), constant_(true) {
    if (name[N - 1] != '\0') throw "a name ended by its NUL";
  }
  static ColumnName made_at_run_time(const char* name) { return {name, false}; }

  const char* c_str() const { return text_; }
  bool constant() const { return constant_; }

 private:
  ColumnName(const char* text, bool constant) : text_(text), constant_(constant) {}

  const char* text_;
  bool constant_;
};

// The result columns of one prepared statement, for reads by name. A decoder reads a row's
// columns in the same order every row: the n-th read is looked for first where the n-th read
// of the previous row found its column, checked by name (by address alone for the constant name
// that found it), so a row costs one comparison a column instead of a search. A name the result
// gives twice is its last column.
class StatementColumns {
 public:
  // The column of the `nth` read of a row, asking for `name`; null when the result has none.
  // The statement must be on a row the first time.
  const SQLite::Column* find(SQLite::Statement& stmt, std::size_t nth, ColumnName name) {
    // A constant's text never changes: the same address is the same name.
    if (nth < reads_.size() && reads_[nth].constant == name.c_str()) {
      return &columns_[static_cast<std::size_t>(reads_[nth].column)].column;
    }
    return look_up(stmt, nth, name);
  }

 private:
  struct Named {
    std::string name;
    SQLite::Column column;  // reads the statement's current row, whichever it is
  };
  struct Read {
    int column = -1;                 // the column it found last, -1 for none
    const char* constant = nullptr;  // the constant name that found it, if any
  };

  const SQLite::Column* look_up(SQLite::Statement& stmt, std::size_t nth, ColumnName name);
  int search(const char* name) const;

  std::vector<Named> columns_;
  std::vector<Read> reads_;
};

}  // namespace zel::db
