#include "setup/first_run.hpp"

#include "api/error.hpp"
#include "auth/user_store.hpp"

namespace zel::setup {
bool needs_admin(SQLite::Database& db) { return auth::count_users(db) == 0; }

void require_first_run(SQLite::Database& db) {
  if (!needs_admin(db)) throw api::ApiError::forbidden();
}

}  // namespace zel::setup
