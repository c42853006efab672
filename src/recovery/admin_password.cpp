/*
 * Hashes the password before the write opens, so a refused password changes nothing and the slow
 * hashing holds no transaction. The new hash and the activity row then go in together.
 */
#include "recovery/admin_password.hpp"

#include "auth/credentials.hpp"
#include "auth/user_store.hpp"
#include "db/write.hpp"

namespace zel::recovery {

void reset_admin_password(db::Pool& pool, const Clock& clock, std::string_view password,
                          const activity::ActivityEntry& audit) {
  const auto hash = auth::hash_password(password);
  db::write(pool, [&](db::Write& write) {
    auth::set_admin_password_hash(write.db(), hash);
    activity::log_activity(write, clock, audit);
  });
}

}  // namespace zel::recovery
