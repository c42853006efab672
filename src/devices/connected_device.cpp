/*
 * Converts a connected device between its database row and its JSON object, with the same ten
 * names on both sides.
 */
#include "devices/connected_device.hpp"

namespace zel::devices {

// Columns are fetched by name, so their order in the query is free, but each of the ten must be
// selected. Only device_type and role_assigned are read as optional.
ConnectedDevice ConnectedDevice::from_row(const db::Row& row) {
  return {.id = row.get<std::string>("id"),
          .device_name = row.get<std::string>("device_name"),
          .device_type = row.get<std::optional<std::string>>("device_type"),
          .ip_address = row.get<std::string>("ip_address"),
          .role_assigned = row.get<std::optional<std::string>>("role_assigned"),
          .connected_at = row.get<std::string>("connected_at"),
          .last_seen_at = row.get<std::string>("last_seen_at"),
          .user_agent = row.get<std::string>("user_agent"),
          .is_trusted = row.get<std::int64_t>("is_trusted"),
          .is_blocked = row.get<std::int64_t>("is_blocked")};
}

// Keys are written in the order of the calls. The trusted and blocked flags go out as the integers
// stored, not as booleans.
void ConnectedDevice::write(JsonWriter& out) const {
  out.begin_object()
      .field("id", id)
      .field("device_name", device_name)
      .field("device_type", device_type)
      .field("ip_address", ip_address)
      .field("role_assigned", role_assigned)
      .field("connected_at", connected_at)
      .field("last_seen_at", last_seen_at)
      .field("user_agent", user_agent)
      .field("is_trusted", is_trusted)
      .field("is_blocked", is_blocked)
      .end_object();
}

}  // namespace zel::devices
