/*
 * Runs the fixed SQL statements of the users table and turns their rows into User, UserSummary or
 * single values. Callers' values reach the SQL through ? marks bound by position, so the arguments
 * of each call must follow the order of the marks in its statement. Nothing here opens a
 * transaction or keeps state: a caller that reads a value and writes one derived from it must hold
 * both steps in its own transaction. The writes return nothing, so an id that matched no row goes
 * unnoticed unless the caller reads it.
 */
#include "auth/user_store.hpp"

#include "db/statement.hpp"

namespace zel::auth {
namespace {

constexpr const char* kAll = "SELECT * FROM users ORDER BY role, name";
constexpr const char* kById = "SELECT * FROM users WHERE id = ?";
constexpr const char* kActiveById = "SELECT * FROM users WHERE id = ? AND active = 1";
constexpr const char* kActiveByUsername = "SELECT * FROM users WHERE username = ? AND active = 1";
// Selects just the three columns UserSummary maps, so no hash or salt is read for this list.
constexpr const char* kPinUsers =
    "SELECT id, name, role FROM users WHERE active = 1 AND pin_hash IS NOT NULL ORDER BY role, name";
constexpr const char* kActiveRole = "SELECT role FROM users WHERE id = ? AND active = 1";
constexpr const char* kUsername = "SELECT username FROM users WHERE id = ?";
constexpr const char* kCount = "SELECT COUNT(*) AS n FROM users";
constexpr const char* kNonAdmins = "SELECT * FROM users WHERE role <> 'admin' ORDER BY name";
constexpr const char* kCountActiveStaff = "SELECT COUNT(*) AS n FROM users WHERE active = 1 AND role <> 'admin'";
constexpr const char* kHasAdmin = "SELECT EXISTS (SELECT 1 FROM users WHERE role = 'admin') AS found";
constexpr const char* kHasOthers = "SELECT EXISTS (SELECT 1 FROM users WHERE role <> 'admin') AS found";

// Eleven columns and eleven marks, in the order insert_user passes the values; a new column means
// changing the list, the marks and that call together.
constexpr const char* kInsert =
    "INSERT INTO users (id, name, role, username, password_hash, pin_hash, pin_salt, active, created_at, "
    "recovery_email, recovery_email_verified_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kSetActive = "UPDATE users SET active = ? WHERE id = ?";
constexpr const char* kSetName = "UPDATE users SET name = ? WHERE id = ?";
constexpr const char* kSetPassword = "UPDATE users SET password_hash = ? WHERE id = ?";
// Hash and salt change in one statement, so no reader can meet a new hash beside the old salt.
constexpr const char* kSetPin =
    "UPDATE users SET pin_hash = ?, pin_salt = ?, failed_pin_attempts = 0, locked_until = NULL WHERE id = ?";
// Stores the count it is given rather than adding one: for an account at 2 misses, the caller
// passes 3.
constexpr const char* kCountMiss = "UPDATE users SET failed_pin_attempts = ?, locked_until = ? WHERE id = ?";
constexpr const char* kClearMisses = "UPDATE users SET failed_pin_attempts = 0, locked_until = NULL WHERE id = ?";
constexpr const char* kResetAdmins =
    "UPDATE users SET password_hash = ?, failed_pin_attempts = 0, locked_until = NULL WHERE role = 'admin'";

// SELECT EXISTS yields one row, 0 or 1, even on an empty table, so the scalar read has a value to
// take. The statement must have no ? marks, as nothing is bound.
bool exists(db::Database& db, const char* sql) { return db::query_scalar<std::int64_t>(db, sql) != 0; }

}  // namespace

std::vector<User> list_users(db::Database& db) { return db::query_all(db, kAll, User::from_row); }

// Also finds a deactivated account, unlike the two lookups below, so a caller that cares must look
// at its active field.
std::optional<User> find_user(db::Database& db, const std::string& id) {
  return db::query_optional(db, kById, User::from_row, id);
}

std::optional<User> find_active_user(db::Database& db, const std::string& id) {
  return db::query_optional(db, kActiveById, User::from_row, id);
}

std::optional<User> find_active_user_by_username(db::Database& db, const std::string& username) {
  return db::query_optional(db, kActiveByUsername, User::from_row, username);
}

std::vector<UserSummary> list_pin_users(db::Database& db) {
  return db::query_all(db, kPinUsers, UserSummary::from_row);
}

// A missing account and a deactivated one both give none; the caller cannot tell them apart.
std::optional<std::string> active_role(db::Database& db, const std::string& id) {
  return db::query_optional(db, kActiveRole, db::column<std::string>("role"), id);
}

std::optional<std::string> username_of(db::Database& db, const std::string& id) {
  // The query gives an optional within an optional: the outer one is empty when no row matches,
  // the inner one when the username is NULL. value_or folds both cases into a plain none.
  return db::query_optional(db, kUsername, db::column<std::optional<std::string>>("username"), id)
      .value_or(std::nullopt);
}

std::int64_t count_users(db::Database& db) { return db::query_scalar<std::int64_t>(db, kCount); }

std::vector<User> list_non_admins(db::Database& db) { return db::query_all(db, kNonAdmins, User::from_row); }

std::int64_t count_active_staff(db::Database& db) { return db::query_scalar<std::int64_t>(db, kCountActiveStaff); }

bool has_admin(db::Database& db) { return exists(db, kHasAdmin); }

bool has_staff_besides_admins(db::Database& db) { return exists(db, kHasOthers); }

void insert_user(db::Database& db, const NewUser& u) {
  db::exec(db, kInsert, u.id, u.name, u.role, u.username, u.password_hash, u.pin_hash, u.pin_salt, u.active,
           u.created_at, u.recovery_email, u.recovery_email_verified_at);
}

void set_active(db::Database& db, const std::string& id, bool active) { db::exec(db, kSetActive, active, id); }

void set_name(db::Database& db, const std::string& id, const std::string& name) { db::exec(db, kSetName, name, id); }

void set_password_hash(db::Database& db, const std::string& id, const std::string& password_hash) {
  db::exec(db, kSetPassword, password_hash, id);
}

void set_pin(db::Database& db, const std::string& id, const std::string& pin_hash, const std::string& pin_salt) {
  db::exec(db, kSetPin, pin_hash, pin_salt, id);
}

// Both columns are overwritten on each call, so a caller that means to keep an existing lock must
// pass its time again.
void record_pin_miss(db::Database& db, const std::string& id, std::int64_t misses,
                     const std::optional<std::string>& locked_until) {
  db::exec(db, kCountMiss, misses, locked_until, id);
}

void clear_pin_misses(db::Database& db, const std::string& id) { db::exec(db, kClearMisses, id); }

void set_admin_password_hash(db::Database& db, const std::string& password_hash) {
  db::exec(db, kResetAdmins, password_hash);
}

}  // namespace zel::auth
