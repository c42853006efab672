/*
 * Decides whether a user may perform what a permission key names. has_permission asks the database
 * for a row on that user and key, and falls back to the fixed lists below when there is none or
 * the read fails. role_has_permission uses the lists alone. Roles do not inherit from each other,
 * so each list must be complete in itself.
 */
#include "auth/permissions.hpp"

#include <algorithm>
#include <array>

#include "db/statement.hpp"

namespace zel::auth {
namespace {

constexpr const char* kOverride = "SELECT allowed FROM permissions_overrides WHERE user_id = ? AND permission_key = ?";

// "menu.manage", "kitchen.manage" and "tables.view" are the matrix's own keys, asked for by
// no operation today.
constexpr std::array<std::string_view, 12> kGerant = {
    "day.close",      "stock.manage",    "reports.view",    "tables.manage",   "orders.create",      "orders.cancel",
    "dashboard.view", "orders.discount", "payments.create", "expenses.manage", "users.manage_staff", "menu.manage"};
// The size is written out: a key added without raising it does not compile, while a size too large
// leaves an empty key that an empty text would match.
constexpr std::array<std::string_view, 1> kChefCuisine = {"kitchen.manage"};
constexpr std::array<std::string_view, 3> kChefService = {"dashboard.view", "tables.reassign", "service.supervise"};
constexpr std::array<std::string_view, 3> kServeur = {"orders.create", "orders.edit_own", "tables.view"};
constexpr std::array<std::string_view, 4> kCaissier = {"orders.create", "orders.edit_own", "payments.create",
                                                       "tables.view"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

bool role_has_permission(Role role, std::string_view key) {
  switch (role) {
    case Role::Admin:
      return true;
    case Role::Gerant:
      return listed(kGerant, key);
    case Role::ChefCuisine:
      return listed(kChefCuisine, key);
    case Role::ChefService:
      return listed(kChefService, key);
    case Role::Serveur:
      return listed(kServeur, key);
    case Role::Caissier:
      return listed(kCaissier, key);
    case Role::Livreur:
      // No built-in keys: only an override row can grant this role anything.
      return false;
  }
  // Reached only by a value outside the enumeration, which gets nothing.
  return false;
}

bool has_permission(db::Database& db, const std::string& user_id, Role role, const std::string& key) {
  try {
    const auto allowed = db::query_optional(db, kOverride, db::column<std::int64_t>("allowed"), user_id, key);
    // The row wins both ways: a stored 0 refuses even an admin, and a 1 grants a key the role
    // lacks.
    if (allowed) return *allowed != 0;
  } catch (const db::DbError&) {
    // the matrix answers when the override cannot be read
  }
  return role_has_permission(role, key);
}

}  // namespace zel::auth
