/*
 * Creates accounts through the program's own user store and signs their tokens with the server's
 * secret and clock, so tests get a session without going through a login. Each helper takes its
 * own pooled connection and gives it up on return.
 */
#include "support/staff.hpp"

#include <SQLiteCpp/Database.h>

#include "auth/credentials.hpp"
#include "auth/tokens.hpp"
#include "auth/user_store.hpp"
#include "common/clock.hpp"
#include "common/ids.hpp"
#include "db/statement.hpp"

namespace zel::test {

std::string add_staff(const AppState& state, const StaffSpec& spec) {
  const auto id = new_id();
  // Credentials the spec leaves out stay empty, so an account may have neither password nor PIN.
  std::optional<std::string> password_hash;
  if (spec.password) password_hash = auth::hash_password(*spec.password);
  std::optional<std::string> salt;
  std::optional<std::string> pin_hash;
  if (spec.pin) {
    salt = auth::new_pin_salt();
    pin_hash = auth::hash_pin(*spec.pin, *salt);
  }
  // Taken only after the hashing, so that the slow bcrypt work does not hold a connection.
  auto connection = state.pool->acquire();
  auth::insert_user(connection.db(), {.id = id,
                                      .name = spec.name,
                                      .role = spec.role,
                                      .username = spec.username,
                                      .password_hash = password_hash,
                                      .pin_hash = pin_hash,
                                      .pin_salt = salt,
                                      .active = spec.active,
                                      .created_at = now_rfc3339(*state.clock)});
  return id;
}

std::string token_for(const AppState& state, const std::string& user_id) {
  auto connection = state.pool->acquire();
  const auto user = auth::find_user(connection.db(), user_id);
  // An unknown id throws instead of yielding a token for nobody.
  if (!user) throw db::DbError::no_rows();
  return auth::issue_token(*state.jwt_secret, *user, state.clock->now());
}

HeaderList bearer(const std::string& token) { return {{"authorization", "Bearer " + token}}; }

HeaderList new_staff_session(const AppState& state, const std::string& role) {
  return bearer(token_for(state, add_staff(state, {.name = role, .role = role})));
}

void run_sql(const AppState& state, const std::string& sql) {
  auto connection = state.pool->acquire();
  // exec accepts several statements separated by semicolons and discards any rows.
  connection.db().exec(sql);
}

}  // namespace zel::test
