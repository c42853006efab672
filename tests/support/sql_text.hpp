#pragma once
// One value read back by SQL, for tests that check what a route stored.

#include <SQLiteCpp/Statement.h>

#include <string>

#include "app/app_state.hpp"

namespace zel::test {

// The first column of the first row as text, "NULL" for NULL, "no row" without one.
inline std::string sql_text(const AppState& state, const std::string& query) {
  auto connection = state.pool->acquire();
  SQLite::Statement statement(connection.db(), query);
  if (!statement.executeStep()) return "no row";
  const auto column = statement.getColumn(0);
  return column.isNull() ? "NULL" : column.getString();
}

}  // namespace zel::test
