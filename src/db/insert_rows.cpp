/*
 * Builds the text of a multi-row INSERT: equal heads and counts give equal text, so a cached
 * statement can serve it again.
 */
#include "db/insert_rows.hpp"

namespace zel::db {

std::string multi_row_insert(std::string_view head, std::size_t columns, std::size_t rows) {
  std::string placeholders = "(?";
  for (std::size_t c = 1; c < columns; ++c) placeholders += ", ?";
  placeholders += ")";
  std::string sql(head);
  sql += " VALUES ";
  for (std::size_t r = 0; r < rows; ++r) {
    if (r > 0) sql += ", ";
    sql += placeholders;
  }
  return sql;
}

}  // namespace zel::db
