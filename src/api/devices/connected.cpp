// The tracked LAN devices: the lists, the rename, trust, block and role label of one.

#include <optional>
#include <string>

#include "activity/activity.hpp"
#include "api/devices/routes.hpp"
#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "db/column_updates.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "devices/connected_device.hpp"
#include "devices/seen_window.hpp"

namespace zel::api {
namespace {

using devices::ConnectedDevice;

// The most recently seen devices only, so that the reply stays small whatever devices appeared.
constexpr const char* kDeviceAll = "SELECT * FROM connected_devices ORDER BY last_seen_at DESC LIMIT 1000";
// The complement of the offline watch's rule, to the second.
constexpr const char* kSeen =
    "SELECT * FROM connected_devices WHERE datetime(last_seen_at) > datetime(?) "
    "ORDER BY last_seen_at DESC LIMIT 1000";
// Used after a change, to return the row in its new state and to find out whether the id exists.
constexpr const char* kDeviceById = "SELECT * FROM connected_devices WHERE id = ?";
constexpr const char* kSetBlocked = "UPDATE connected_devices SET is_blocked = ? WHERE id = ?";
constexpr const char* kSetRole = "UPDATE connected_devices SET role_assigned = ? WHERE id = ?";

// Plain optionals: a field is either given or left alone, and there is no way to ask for a column
// to be cleared.
struct UpdateDeviceDto {
  std::optional<std::string> device_name;
  std::optional<std::string> device_type;
  std::optional<bool> is_trusted;

  static constexpr auto record =
      http::record("UpdateDeviceDto",
                   http::member("device_name", &UpdateDeviceDto::device_name).at_most(kMaxShortText).updating_stored(),
                   http::member("device_type", &UpdateDeviceDto::device_type).at_most(kMaxShortText),
                   http::member("is_trusted", &UpdateDeviceDto::is_trusted))
          .updating("connected_devices");
};

// Unlike the fields of UpdateDeviceDto, an empty role is not skipped: the UPDATE still runs and
// sets role_assigned to null, which removes the label.
struct AssignRoleDto {
  std::optional<std::string> role;

  static constexpr auto record =
      http::record("AssignRoleDto", http::member("role", &AssignRoleDto::role).at_most(kMaxShortText));
};

// Both lists share this read; `seen_only` adds the cutoff, computed from the application clock.
// The query compares with a strict ">" on whole seconds, so with a window starting at 12:00:00 a
// device last seen at 12:00:00.9 is left out and one seen at 12:00:01 is listed.
std::vector<ConnectedDevice> read_devices(const AppState& state, bool seen_only) {
  auto connection = state.pool->acquire();
  if (seen_only)
    return db::query_all(connection.db(), kSeen, ConnectedDevice::from_row,
                         devices::seen_window_start(state.clock->now()));
  return db::query_all(connection.db(), kDeviceAll, ConnectedDevice::from_row);
}

// Runs `change` on the device's row, re-reads it, when `action` is given logs it with the
// row's name, and announces `event`, all in one write; 404 "appareil introuvable" changes nothing.
template <class Change>
ConnectedDevice change_device(const AppState& state, const auth::Claims& caller, const std::string& id,
                              const char* action, Change change, std::optional<events::Event> event = {}) {
  return db::write(*state.pool, [&](db::Write& write) {
    // Runs before the row is known to exist. That is harmless for an unknown id, since an UPDATE
    // that matches nothing changes nothing, and the read below then throws.
    change(write.db());
    // Read after the change, so the reply carries the new values and a rename is logged under the
    // new name.
    auto device = db::query_optional(write.db(), kDeviceById, ConnectedDevice::from_row, id);
    if (!device) throw ApiError::not_found("appareil");
    // A null `action` leaves no activity row; assign_device_role relies on this.
    if (action) {
      activity::log_activity(
          write, *state.clock,
          {.user_id = caller.sub, .action = action, .module = "device", .detail = device->device_name});
    }
    // Reached after the 404 test, so no event goes out for an unknown device. It is published
    // through the same Write as the row change.
    if (event) events::Announcer(write, *state.events).publish(std::move(*event));
    return std::move(*device);
  });
}

http::Response list_devices(const AppState& state, http::Request& request) {
  // Comes before the read, as the route is registered with the bare handler.
  require_admin_or_gerant(state, request);
  return list_reply(read_devices(state, false));
}

http::Response list_connected_devices(const AppState& state, http::Request& request) {
  require_admin_or_gerant(state, request);
  return list_reply(read_devices(state, true));
}

// The role check is done by with_body, which also supplies `caller` for the activity row.
http::Response update_device(const AppState& state, http::Request& request, UpdateDeviceDto dto,
                             const auth::Claims& caller) {
  db::ColumnUpdates updates;
  updates.given("device_name", dto.device_name)
      .given("device_type", dto.device_type)
      .given("is_trusted", dto.is_trusted);
  const std::string id(request.param("id"));
  // The callback holds `updates` and `id` by reference; this is sound because change_device runs
  // it before returning and does not keep it.
  return record_reply(change_device(state, caller, id, "device.updated",
                                    [&](db::Database& db) { updates.run(db, "connected_devices", "id", id); }));
}

// Serves both the block and the authorize route. Authorizing clears is_blocked and nothing else:
// is_trusted and the role label keep their values.
http::Response set_blocked(const AppState& state, http::Request& request, bool blocked) {
  const auto caller = require_admin_or_gerant(state, request);
  const std::string id(request.param("id"));
  std::optional<events::Event> event;
  // Blocking is announced as well as logged; for an authorization the optional stays empty and
  // there is just the activity row.
  if (blocked) event = events::Event::make("device.blocked", {{"device_id", id}});
  // The flag is bound as a 64-bit integer, 1 for blocked and 0 for authorized, and the same flag
  // picks the action name that is logged.
  return record_reply(change_device(
      state, caller, id, blocked ? "device.blocked" : "device.authorized",
      [&](db::Database& db) { db::exec(db, kSetBlocked, std::int64_t{blocked ? 1 : 0}, id); }, std::move(event)));
}

// Passes neither an action nor an event, so a role change is written without an activity row or an
// announcement.
http::Response assign_device_role(const AppState& state, http::Request& request, AssignRoleDto dto,
                                  const auth::Claims& caller) {
  const std::string id(request.param("id"));
  return record_reply(
      change_device(state, caller, id, nullptr, [&](db::Database& db) { db::exec(db, kSetRole, dto.role, id); }));
}

}  // namespace

void register_connected_device_routes(Routes& routes) {
  routes.get("/api/devices", list_devices, Exec::Read);
  routes.get("/api/devices/connected", list_connected_devices, Exec::Read);
  routes.patch("/api/devices/:id", with_body<UpdateDeviceDto>(require_admin_or_gerant, update_device));
  // The two lambdas differ by the flag they fix. They need no guard of their own because
  // set_blocked starts with it.
  routes.post("/api/devices/:id/authorize",
              [](const AppState& state, http::Request& request) { return set_blocked(state, request, false); });
  routes.post("/api/devices/:id/block",
              [](const AppState& state, http::Request& request) { return set_blocked(state, request, true); });
  routes.post("/api/devices/:id/assign-role", with_body<AssignRoleDto>(require_admin_or_gerant, assign_device_role));
}

}  // namespace zel::api
