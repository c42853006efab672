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

// tables::admit_guest_order, with the staff's request for approval announced before the guest
// is refused.
void ensure_guest_table_service(const AppState& state, const std::string& table_id);

}  // namespace zel::api
