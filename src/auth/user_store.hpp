#pragma once
// The users table: every statement on it lives here, for the routes, the recoveries, the
// first-run operations, the demo data and the test helpers alike. Each function runs on the
// connection or transaction it is given and throws db::DbError when a statement fails.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "auth/user.hpp"

namespace zel::db {
class Database;
}

namespace zel::auth {

// A row to insert; failed_pin_attempts and locked_until take their defaults.
struct NewUser {
  std::string id;
  std::string name;
  std::string role;
  std::optional<std::string> username{};
  std::optional<std::string> password_hash{};
  std::optional<std::string> pin_hash{};
  std::optional<std::string> pin_salt{};
  bool active = true;
  std::string created_at;
  std::optional<std::string> recovery_email{};
  std::optional<std::string> recovery_email_verified_at{};
};

// Reads.

// Every account, deactivated ones included, by role text then name.
std::vector<User> list_users(db::Database& db);
std::optional<User> find_user(db::Database& db, const std::string& id);
std::optional<User> find_active_user(db::Database& db, const std::string& id);
std::optional<User> find_active_user_by_username(db::Database& db, const std::string& username);
// The active accounts that have a PIN, by role text then name.
std::vector<UserSummary> list_pin_users(db::Database& db);
// The role of the account when it exists and is active.
std::optional<std::string> active_role(db::Database& db, const std::string& id);
// The account's username; none when it has none or there is no such account.
std::optional<std::string> username_of(db::Database& db, const std::string& id);
// Every row, deactivated accounts included.
std::int64_t count_users(db::Database& db);
// Every account but the administrators', deactivated ones included, by name.
std::vector<User> list_non_admins(db::Database& db);
// The enabled accounts other than administrators.
std::int64_t count_active_staff(db::Database& db);
bool has_admin(db::Database& db);
// Whether an account of a role other than admin exists.
bool has_staff_besides_admins(db::Database& db);

// Writes. Each changes the named columns of the account with the id; an id that names no
// account changes nothing and is not an error.

// A username already held is refused by the UNIQUE rule (DbError::is_unique_violation).
void insert_user(db::Database& db, const NewUser& user);
void set_active(db::Database& db, const std::string& id, bool active);
void set_name(db::Database& db, const std::string& id, const std::string& name);
// Leaves the PIN lock as it is.
void set_password_hash(db::Database& db, const std::string& id, const std::string& password_hash);
// A new PIN also lifts the PIN lock.
void set_pin(db::Database& db, const std::string& id, const std::string& pin_hash, const std::string& pin_salt);
void record_pin_miss(db::Database& db, const std::string& id, std::int64_t misses,
                     const std::optional<std::string>& locked_until);
void clear_pin_misses(db::Database& db, const std::string& id);
// Every admin account gets the hash and loses its PIN lock; no admin account is not an error.
void set_admin_password_hash(db::Database& db, const std::string& password_hash);

}  // namespace zel::auth
