#include "setup/first_run.hpp"

#include "api/error.hpp"
#include "auth/user_store.hpp"

namespace zel::setup {
bool needs_admin(db::Database& db) { return auth::count_users(db) == 0; }

void require_first_run(db::Database& db) {
  if (!needs_admin(db)) throw api::ApiError::forbidden();
}

}  // namespace zel::setup
