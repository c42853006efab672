/*
 * Decides which events a connection may see. event_visible judges staff by the event's name
 * against a list for their role, and guests by the event's table, falling back to the name when
 * there is none.
 */
#include "events/filters.hpp"

#include <initializer_list>

namespace zel::events {
namespace {

using auth::Role;

bool begins_with_any(std::string_view name, std::initializer_list<std::string_view> prefixes) {
  for (const auto prefix : prefixes) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

bool is_any(std::string_view name, std::initializer_list<std::string_view> names) {
  for (const auto candidate : names) {
    if (name == candidate) return true;
  }
  return false;
}

}  // namespace

bool event_visible_to_role(std::string_view name, Role role) {
  // Tested before the role, so even the narrowest list, that of Livreur, comes on top of alerts,
  // devices and reconnections.
  if (begins_with_any(name, {"alert.", "device."}) || name == "sync.reconnected") return true;
  switch (role) {
    case Role::Admin:
    case Role::Gerant:
      return true;
    case Role::ChefCuisine:
      return begins_with_any(name, {"order.", "kitchen.", "menu."});
    case Role::ChefService:
      // The separators matter: "table." does not cover "table_service." names, and "server_call."
      // does not cover "server.called", hence the separate entries.
      return begins_with_any(name,
                             {"order.", "table.", "table_service.", "server_call.", "waitlist.", "reservation."}) ||
             name == "server.called";
    case Role::Serveur:
      return begins_with_any(name, {"order.", "table.", "table_service.", "server_call.", "payment."}) ||
             is_any(name, {"server.called", "bill.requested", "payment.required"});
    case Role::Caissier:
      return begins_with_any(name, {"order.", "payment.", "table."}) ||
             is_any(name, {"bill.requested", "payment.required"});
    case Role::Livreur:
      return name.starts_with("delivery.");
  }
  return false;
}

bool event_visible_to_guest(const Event& event, const std::string& table_id) {
  if (event.table_id) return *event.table_id == table_id;
  return event.event.starts_with("menu.");
}

// Must stay true for whatever event_visible_to_guest can accept, or a guest allowed to see an
// event would find no frame for it.
bool event_may_reach_guests(const Event& event) { return event.table_id || event.event.starts_with("menu."); }

bool event_visible(const Audience& audience, const Event& event) {
  if (const auto* staff = std::get_if<StaffAudience>(&audience)) return event_visible_to_role(event.event, staff->role);
  return event_visible_to_guest(event, std::get<GuestAudience>(audience).table_id);
}

}  // namespace zel::events
