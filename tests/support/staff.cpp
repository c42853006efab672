#include "support/staff.hpp"

#include <SQLiteCpp/Database.h>

#include "auth/credentials.hpp"
#include "auth/tokens.hpp"
#include "auth/user.hpp"
#include "common/clock.hpp"
#include "common/ids.hpp"
#include "db/statement.hpp"

namespace zel::test {

std::string add_staff(const AppState& state, const StaffSpec& spec) {
  const auto id = new_id();
  std::optional<std::string> password_hash;
  if (spec.password) password_hash = auth::hash_password(*spec.password);
  std::optional<std::string> salt;
  std::optional<std::string> pin_hash;
  if (spec.pin) {
    salt = auth::new_pin_salt();
    pin_hash = auth::hash_pin(*spec.pin, *salt);
  }
  auto connection = state.pool->acquire();
  db::exec(connection.db(),
           "INSERT INTO users (id, name, role, username, password_hash, pin_hash, pin_salt, active, created_at) "
           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
           id, spec.name, spec.role, spec.username, password_hash, pin_hash, salt, spec.active ? 1 : 0,
           now_rfc3339(*state.clock));
  return id;
}

std::string token_for(const AppState& state, const std::string& user_id) {
  auto connection = state.pool->acquire();
  const auto user = db::query_one(connection.db(), "SELECT * FROM users WHERE id = ?", auth::User::from_row, user_id);
  return auth::issue_token(*state.jwt_secret, user, state.clock->now());
}

HeaderList bearer(const std::string& token) { return {{"authorization", "Bearer " + token}}; }

HeaderList new_staff_session(const AppState& state, const std::string& role) {
  return bearer(token_for(state, add_staff(state, {.name = role, .role = role})));
}

void run_sql(const AppState& state, const std::string& sql) {
  auto connection = state.pool->acquire();
  connection.db().exec(sql);
}

}  // namespace zel::test
