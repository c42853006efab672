#pragma once
// Permission keys: a per-user override row decides, else the built-in matrix of the role.

#include <string>
#include <string_view>

#include "auth/role.hpp"
#include "db/pool.hpp"

namespace zel::auth {

// The built-in matrix; admin holds every key, any text.
bool role_has_permission(Role role, std::string_view key);

// The user's override for the key when one is stored, else the matrix. A failing read
// falls back to the matrix.
bool has_permission(db::Database& db, const std::string& user_id, Role role, const std::string& key);

}  // namespace zel::auth
