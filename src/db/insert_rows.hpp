#pragma once
// Many rows of one table inserted with a few statements: each runs the connection's cached
// statement for its number of rows, so that a cache holds at most kRowsPerInsert such texts.

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "db/statement.hpp"

namespace zel::db {

inline constexpr std::size_t kRowsPerInsert = 16;

// The values of one statement's rows, bound in the order given.
class RowValues {
 public:
  explicit RowValues(SQLite::Statement& statement) : statement_(statement) {}

  template <class... Args>
  void row(const Args&... args) {
    (detail::bind_one(statement_, ++index_, args), ...);
  }

 private:
  SQLite::Statement& statement_;
  int index_ = 0;
};

// "INSERT INTO t (a, b) VALUES (?, ?), (?, ?)..." for `rows` rows of `columns` values.
std::string multi_row_insert(std::string_view head, std::size_t columns, std::size_t rows);

// Inserts one row per element, in their order (their rowids ascend likewise); `bind(values,
// element)` calls values.row(...) with the element's `columns` values, as `head` names them
// ("INSERT INTO t (a, b)"). Throws DbError.
template <class T, class Bind>
void insert_rows(Database& db, std::string_view head, std::size_t columns, std::span<const T> elements, Bind bind) {
  for (std::size_t first = 0; first < elements.size(); first += kRowsPerInsert) {
    const auto chunk = elements.subspan(first, std::min(kRowsPerInsert, elements.size() - first));
    const auto sql = multi_row_insert(head, columns, chunk.size());
    try {
      detail::Prepared statement(db, sql.c_str());
      RowValues values(*statement);
      for (const auto& element : chunk) bind(values, element);
      statement->exec();
    } catch (const SQLite::Exception& e) {
      throw detail::failure(e, db);
    }
  }
}

}  // namespace zel::db
