#pragma once
// Staff accounts written straight into a test server's database, and their session tokens.

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/VariadicBind.h>

#include <optional>
#include <string>

#include "state/app_state.hpp"
#include "support/http_client.hpp"

namespace zel::test {

struct StaffSpec {
  std::string name;
  std::string role;
  std::optional<std::string> username{};
  std::optional<std::string> password{};  // hashed with bcrypt: slow, use where a password matters
  std::optional<std::string> pin{};
  bool active = true;
};

// The new account's id.
std::string add_staff(const AppState& state, const StaffSpec& spec);

// A session token for the account as it is stored now.
std::string token_for(const AppState& state, const std::string& user_id);

HeaderList bearer(const std::string& token);

// The "Authorization" header of a new account of that role.
HeaderList new_staff_session(const AppState& state, const std::string& role);

// Statements on a pooled connection, for arranging a case.
void run_sql(const AppState& state, const std::string& sql);
// One statement, `args` bound to its parameters in order.
template <class First, class... Rest>
void run_sql(const AppState& state, const std::string& statement, const First& first, const Rest&... rest) {
  auto connection = state.pool->acquire();
  SQLite::Statement bound(connection.db(), statement);
  SQLite::bind(bound, first, rest...);
  bound.exec();
}

// One statement, `args` bound, with the foreign keys and CHECK constraints off on its connection
// while it runs: for rows the schema would refuse.
template <class... Args>
void run_unchecked_sql(const AppState& state, const std::string& statement, const Args&... args) {
  auto connection = state.pool->acquire();
  auto& db = connection.db();
  const auto checks = [&db](bool on) {
    db.exec(on ? "PRAGMA foreign_keys = ON; PRAGMA ignore_check_constraints = OFF"
               : "PRAGMA foreign_keys = OFF; PRAGMA ignore_check_constraints = ON");
  };
  checks(false);
  try {
    SQLite::Statement bound(db, statement);
    SQLite::bind(bound, args...);
    bound.exec();
  } catch (...) {
    checks(true);
    throw;
  }
  checks(true);
}

// The first column of the query's first row as text, `args` bound to its parameters in order:
// "NULL" for NULL, "no row" without one.
template <class... Args>
std::string sql_text(const AppState& state, const std::string& query, const Args&... args) {
  auto connection = state.pool->acquire();
  SQLite::Statement statement(connection.db(), query);
  SQLite::bind(statement, args...);
  if (!statement.executeStep()) return "no row";
  const auto column = statement.getColumn(0);
  return column.isNull() ? "NULL" : column.getString();
}

}  // namespace zel::test
