/*
 * Finds a column by name when the address test in `find` doesn't settle it, and remembers the
 * result for that read position.
 */
#include "db/statement_columns.hpp"

namespace zel::db {

const SQLite::Column* StatementColumns::look_up(SQLite::Statement& stmt, std::size_t nth, ColumnName name) {
  if (columns_.empty()) {
    const int count = stmt.getColumnCount();
    columns_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      auto column = stmt.getColumn(i);
      columns_.push_back({column.getName(), std::move(column)});
    }
  }
  if (nth >= reads_.size()) reads_.resize(nth + 1);
  auto& read = reads_[nth];
  const bool known = read.column >= 0 && columns_[static_cast<std::size_t>(read.column)].name == name.c_str();
  if (!known) read.column = search(name.c_str());
  // A run-time name leaves null here, since its buffer could later hold other text at the same
  // address.
  read.constant = read.column >= 0 && name.constant() ? name.c_str() : nullptr;
  return read.column < 0 ? nullptr : &columns_[static_cast<std::size_t>(read.column)].column;
}

int StatementColumns::search(const char* name) const {
  // Backwards, so that of `id, name, id` the name "id" gives index 2.
  for (auto i = columns_.size(); i-- > 0;) {
    if (columns_[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace zel::db
