#pragma once
// The password of the administrator accounts, as both recoveries reset it.

#include <string>
#include <string_view>

#include "db/pool.hpp"

namespace SQLite {
class Database;
}

namespace zel::recovery {

// Gives every admin account the hashed password and lifts its PIN lock; nothing else of the
// accounts changes, and no admin account at all is not an error. Throws db::DbError.
void store_admin_password_hash(SQLite::Database& db, const std::string& password_hash);

// Hashes the password (auth::PasswordHashError), then stores it as above in the writers' queue.
void reset_admin_password(db::Pool& pool, std::string_view password);

}  // namespace zel::recovery
