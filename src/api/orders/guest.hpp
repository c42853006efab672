#pragma once
// What a table guest may do with orders: the two switches of the settings, and the table's
// service that must be open before a guest's order is taken.

#include <string>

#include "state/app_state.hpp"

namespace zel::api {

struct ClientOrderFlags {
  bool allow_client_order = true;
  bool allow_client_edit_before_kitchen = true;
};

// The "orders" section of the settings as stored: each switch is true unless it is stored as
// the JSON boolean false. Never fails: an unreadable document or a failed read gives both.
ClientOrderFlags client_order_flags(db::Pool& pool);

// Admits a guest's order for the table when its service is active, or refuses it with the
// 409 of tables::service_refusal. Without an open service it follows the stored attach mode:
// "automatic" opens an active service and admits, "staff_approval" asks the staff for one
// (activity row and "table_service.requested") and refuses; any other mode refuses. The
// service lookup runs again inside the opening's write transaction, so two first orders at
// once open one service and are both judged by it. A database failure throws db::DbError.
void ensure_guest_table_service(const AppState& state, const std::string& table_id);

}  // namespace zel::api
