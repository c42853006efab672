#include "setup/first_run.hpp"

#include "api/error.hpp"
#include "db/statement.hpp"

namespace zel::setup {
namespace {

constexpr const char* kUserCount = "SELECT COUNT(*) AS n FROM users";

}  // namespace

bool needs_admin(SQLite::Database& db) { return db::query_scalar<std::int64_t>(db, kUserCount) == 0; }

void require_first_run(SQLite::Database& db) {
  if (!needs_admin(db)) throw api::ApiError::forbidden();
}

}  // namespace zel::setup
