#pragma once
// Which real-time events a WebSocket connection may see: staff by the role of their account,
// guests by their table.

#include <string>
#include <string_view>
#include <variant>

#include "auth/role.hpp"
#include "events/event_hub.hpp"

namespace zel::events {

struct StaffAudience {
  auth::Role role;
};

struct GuestAudience {
  std::string table_id;
  std::string session_id;  // the connection ends with it
};

// Fixed when the connection is accepted.
using Audience = std::variant<StaffAudience, GuestAudience>;

// The staff filter, by the event's name.
bool event_visible_to_role(std::string_view name, auth::Role role);

// A guest sees the events of their own table (exact text) and, of the events that name no
// table, only the menu's: everything else without a table is staff business.
bool event_visible_to_guest(const Event& event, const std::string& table_id);

// Whether the guests of some table may see the event.
bool event_may_reach_guests(const Event& event);

bool event_visible(const Audience& audience, const Event& event);

}  // namespace zel::events
