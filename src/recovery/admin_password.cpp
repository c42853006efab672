#include "recovery/admin_password.hpp"

#include "auth/credentials.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"

namespace zel::recovery {
namespace {

constexpr const char* kResetAdmins =
    "UPDATE users SET password_hash = ?, failed_pin_attempts = 0, locked_until = NULL WHERE role = 'admin'";

}  // namespace

void store_admin_password_hash(SQLite::Database& db, const std::string& password_hash) {
  db::exec(db, kResetAdmins, password_hash);
}

void reset_admin_password(db::Pool& pool, std::string_view password) {
  const auto hash = auth::hash_password(password);
  db::with_write_connection(pool, [&](SQLite::Database& db) {
    store_admin_password_hash(db, hash);
    return 0;
  });
}

}  // namespace zel::recovery
