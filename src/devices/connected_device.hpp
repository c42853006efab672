#pragma once
// A row of connected_devices as the API shows it: never its user or its offline mark.

#include <cstdint>
#include <optional>
#include <string>

#include "common/json_writer.hpp"
#include "db/statement.hpp"

namespace zel::devices {

struct ConnectedDevice {
  std::string id;
  std::string device_name;
  std::optional<std::string> device_type;
  std::string ip_address;
  std::optional<std::string> role_assigned;
  std::string connected_at;
  std::string last_seen_at;
  std::string user_agent;
  std::int64_t is_trusted = 0;
  std::int64_t is_blocked = 0;

  static ConnectedDevice from_row(const db::Row& row);
  void write(JsonWriter& out) const;
};

}  // namespace zel::devices
