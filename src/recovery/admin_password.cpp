#include "recovery/admin_password.hpp"

#include "auth/credentials.hpp"
#include "auth/user_store.hpp"
#include "db/transaction.hpp"

namespace zel::recovery {

void reset_admin_password(db::Pool& pool, const Clock& clock, std::string_view password,
                          const activity::ActivityEntry& audit) {
  const auto hash = auth::hash_password(password);
  auto tx = db::Transaction::write(pool);
  auth::set_admin_password_hash(tx.db(), hash);
  activity::log_activity(tx, clock, audit);
  tx.commit();
}

}  // namespace zel::recovery
