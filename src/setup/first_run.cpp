/*
 * Counts users to decide whether setup is still open, and refuses callers once one exists.
 */
#include "setup/first_run.hpp"

#include "auth/user_store.hpp"
#include "common/api_error.hpp"

namespace zel::setup {
bool needs_admin(db::Database& db) { return auth::count_users(db) == 0; }

void require_first_run(db::Database& db) {
  if (!needs_admin(db)) throw ApiError::forbidden();
}

}  // namespace zel::setup
