/*
 * Decodes a device row into a plain struct: one constexpr list pairs each column name with its
 * member, and from_row leaves the reading to db::from_row.
 */
#pragma once
// A row of connected_devices as the API shows it: never its user or its offline mark.

#include <cstdint>
#include <optional>
#include <string>

#include "common/json_writer.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"

namespace zel::devices {

struct ConnectedDevice {
  std::string id;
  std::string device_name;
  // Null in a row as the tracker inserts it; the prune of unknown devices spares a row once this
  // is set.
  std::optional<std::string> device_type;
  std::string ip_address;
  std::optional<std::string> role_assigned;
  std::string connected_at;
  std::string last_seen_at;
  std::string user_agent;
  // An integer flag: the prune of unknown devices deletes only rows where this and is_blocked are
  // both 0.
  std::int64_t is_trusted = 0;
  std::int64_t is_blocked = 0;

  using T = ConnectedDevice;
  static constexpr auto fields =
      db::fields(db::field("id", &T::id), db::field("device_name", &T::device_name),
                 db::field("device_type", &T::device_type), db::field("ip_address", &T::ip_address),
                 db::field("role_assigned", &T::role_assigned), db::field("connected_at", &T::connected_at),
                 db::field("last_seen_at", &T::last_seen_at), db::field("user_agent", &T::user_agent),
                 db::field("is_trusted", &T::is_trusted), db::field("is_blocked", &T::is_blocked));

  static ConnectedDevice from_row(const db::Row& row) { return db::from_row<ConnectedDevice>(row); }
};

}  // namespace zel::devices
