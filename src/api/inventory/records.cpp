/*
 * Looks up one inventory session by its id, mapped through the record's field list.
 */
#include "api/inventory/records.hpp"

namespace zel::api {

std::optional<InventorySession> find_session(db::Database& db, const std::string& id) {
  return db::query_optional(db, "SELECT * FROM inventory_sessions WHERE id = ?", db::from_row<InventorySession>, id);
}

}  // namespace zel::api
