#include "db/statement_columns.hpp"

namespace zel::db {

const SQLite::Column* StatementColumns::find(SQLite::Statement& stmt, std::size_t nth, const char* name) {
  if (columns_.empty()) {
    const int count = stmt.getColumnCount();
    columns_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      auto column = stmt.getColumn(i);
      columns_.push_back({column.getName(), std::move(column)});
    }
  }
  if (nth < by_read_.size()) {
    const int known = by_read_[nth];
    if (known >= 0 && columns_[static_cast<std::size_t>(known)].name == name) {
      return &columns_[static_cast<std::size_t>(known)].column;
    }
  } else {
    by_read_.resize(nth + 1, -1);
  }
  const int found = search(name);
  by_read_[nth] = found;
  return found < 0 ? nullptr : &columns_[static_cast<std::size_t>(found)].column;
}

int StatementColumns::search(const char* name) const {
  for (auto i = columns_.size(); i-- > 0;) {
    if (columns_[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace zel::db
