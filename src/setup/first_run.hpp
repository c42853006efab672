#pragma once
// The first-run test: an installation is new while the users table holds no row at all
// (deactivated accounts count). The operations that take no session token are open only then.

namespace zel::db {
class Database;
}

namespace zel::setup {

// Throws db::DbError.
bool needs_admin(db::Database& db);

// ApiError 403 "action non autorisee pour ce role" unless the installation is new.
void require_first_run(db::Database& db);

}  // namespace zel::setup
