// The provisioned kiosks: their list, creation, name and zones, token renewal, revocation and
// status actions. Only create and renew show a token, which is stored as its hash alone.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "activity/activity.hpp"
#include "api/devices/routes.hpp"
#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "common/ids.hpp"
#include "common/text.hpp"
#include "db/column_updates.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "kiosk/device.hpp"

namespace zel::api {
namespace {

using kiosk::KioskDevice;

// The refusal text in check_zones spells out this number, so the two have to change together.
constexpr std::size_t kKioskMaxZones = 200;

constexpr const char* kKioskAll = "SELECT * FROM kiosk_devices ORDER BY created_at ASC";
constexpr const char* kKioskById = "SELECT * FROM kiosk_devices WHERE id = ?";
// The `token` column receives the hash, never the token itself. The status is the literal
// 'active', and both timestamps are placeholders that get the same value.
constexpr const char* kInsertKiosk =
    "INSERT INTO kiosk_devices (id, name, token, status, visible_zone_ids, created_at, updated_at) "
    "VALUES (?, ?, ?, 'active', ?, ?, ?)";
// Replaces the hash, so the former token no longer matches the row. Status and revoked_at are
// untouched: renewing the token of a disabled kiosk does not enable it.
constexpr const char* kRenew = "UPDATE kiosk_devices SET token = ?, updated_at = ? WHERE id = ?";
// Gives the same 'disabled' status as the disable action; the revoked_at stamp is what tells a
// revocation apart. The stored hash stays in place.
constexpr const char* kRevoke =
    "UPDATE kiosk_devices SET status = 'disabled', revoked_at = ?, updated_at = ? WHERE id = ?";
// Leaves revoked_at as it is, whatever the new status.
constexpr const char* kSetKioskStatus = "UPDATE kiosk_devices SET status = ?, updated_at = ? WHERE id = ?";

// An omitted zone list becomes an empty one. The number of zones is limited by check_zones, which
// the handlers call.
struct CreateKioskDto {
  std::string name;
  std::vector<std::string> visible_zone_ids;

  static constexpr auto record = http::record(
      "CreateKioskDto", http::member("name", &CreateKioskDto::name).at_most(kMaxShortText),
      http::member("visible_zone_ids", &CreateKioskDto::visible_zone_ids).at_most(kMaxIdText).or_default());
};

// An absent list leaves the column alone, while an empty list is a value and replaces the stored
// zones with "[]".
struct UpdateKioskDto {
  std::optional<std::string> name;
  std::optional<std::vector<std::string>> visible_zone_ids;

  static constexpr auto record =
      http::record("UpdateKioskDto",
                   http::member("name", &UpdateKioskDto::name).at_most(kMaxShortText).updating_stored(),
                   http::member("visible_zone_ids", &UpdateKioskDto::visible_zone_ids).at_most(kMaxIdText))
          .updating("kiosk_devices");
};

// 200 zones pass, 201 are refused.
void check_zones(const std::vector<std::string>& zones) {
  if (zones.size() > kKioskMaxZones) throw ApiError::bad_request("trop de zones visibles (200 au plus)");
}

// The list is stored as JSON text in one column: zones a and b give ["a","b"], no zones give [].
// Parentheses are used because braces could be taken for an initializer list and wrap the array in
// another. dump() throws on text that is not valid UTF-8.
std::string zones_text(const std::vector<std::string>& zones) { return nlohmann::json(zones).dump(); }

// Leaves the meaning of a missing row to the caller: a 404 after an update, a database error right
// after an insert.
std::optional<KioskDevice> find_kiosk(db::Database& db, const std::string& id) {
  return db::query_optional(db, kKioskById, KioskDevice::from_row, id);
}

http::Response public_reply(const KioskDevice& kiosk) { return record_reply(kiosk); }

// Takes the caller's Write rather than a connection of its own, so the activity row belongs to the
// same write as the change it records.
void log_kiosk(db::Write& write, const AppState& state, const auth::Claims& caller, const char* action,
               std::optional<std::string> detail) {
  activity::log_activity(write, *state.clock,
                         {.user_id = caller.sub, .action = action, .module = "kiosk", .detail = std::move(detail)});
}

http::Response list_kiosks(const AppState& state, http::Request& request) {
  require_admin_or_gerant(state, request);
  auto connection = state.pool->acquire();
  std::string body;
  // The writer appends to `body` by reference, so the array has to be closed before `body` is
  // moved into the response. With no kiosk the reply is an empty array.
  JsonWriter out(body);
  out.begin_array();
  for (const auto& kiosk : db::query_all(connection.db(), kKioskAll, KioskDevice::from_row)) db::write_json(out, kiosk);
  out.end_array();
  return http::Response::json(200, std::move(body));
}

http::Response create_kiosk(const AppState& state, http::Request&, CreateKioskDto dto, const auth::Claims& caller) {
  const auto name = trim_white_space(dto.name);
  // Tested after the trim, so a name of spaces is refused too.
  if (name.empty()) throw ApiError::bad_request("le nom de la borne est requis");
  check_zones(dto.visible_zone_ids);
  const auto id = new_id();
  // This local is the one plain copy of the token. Once the handler returns it cannot be read back
  // from the table, and a lost token has to be renewed.
  const auto token = new_id();
  const auto now = now_rfc3339(*state.clock);

  const auto kiosk = db::write(*state.pool, [&](db::Write& write) {
    // `now` is passed twice, so created_at and updated_at are equal on a new kiosk.
    db::exec(write.db(), kInsertKiosk, id, name, kiosk::kiosk_token_hash(token), zones_text(dto.visible_zone_ids), now,
             now);
    log_kiosk(write, state, caller, "kiosk_device.created", name);
    auto stored = find_kiosk(write.db(), id);
    // The row was inserted just above, so its absence is a database failure and not a 404. The
    // throw also guarantees that the optional is filled when it is dereferenced below.
    if (!stored) throw db::DbError::no_rows();
    return stored;
  });

  std::string body;
  JsonWriter out(body);
  // Written field by field because the reply mixes the stored row with the plain token, which the
  // row does not have. A field added to KioskDevice must be added here by hand to appear.
  out.begin_object()
      .field("id", kiosk->id)
      .field("name", kiosk->name)
      .field("token", token)
      .field("status", kiosk->status)
      .field("visible_zone_ids", kiosk->visible_zone_ids)
      .field("last_seen_at", kiosk->last_seen_at)
      .field("revoked_at", kiosk->revoked_at)
      .field("created_at", kiosk->created_at)
      .field("updated_at", kiosk->updated_at)
      .end_object();
  return http::Response::json(200, std::move(body));
}

// The claims are unnamed because this change writes no activity row.
http::Response update_kiosk(const AppState& state, http::Request& request, UpdateKioskDto dto, const auth::Claims&) {
  std::optional<std::string> name;
  if (dto.name) name = trim_white_space(*dto.name);
  std::optional<std::string> zones;
  if (dto.visible_zone_ids) {
    // Done before the write begins, so an oversized list never reaches the database.
    check_zones(*dto.visible_zone_ids);
    zones = zones_text(*dto.visible_zone_ids);
  }
  db::ColumnUpdates updates;
  updates.given("name", name).given("visible_zone_ids", zones);
  // updated_at moves along with a real field: a body with neither name nor zones does not touch
  // it.
  if (name || zones) updates.given("updated_at", std::optional(now_rfc3339(*state.clock)));
  const std::string id(request.param("id"));

  const auto kiosk = db::write(*state.pool, [&](db::Database& db) {
    updates.run(db, "kiosk_devices", "id", id);
    auto stored = find_kiosk(db, id);
    if (!stored) throw ApiError::not_found("borne");
    return stored;
  });
  return public_reply(*kiosk);
}

http::Response renew_kiosk_token(const AppState& state, http::Request& request) {
  const auto caller = require_admin_or_gerant(state, request);
  const std::string id(request.param("id"));
  const auto token = new_id();
  db::write(*state.pool, [&](db::Write& write) {
    // The row count serves as the existence test, since the row is not read. Throwing here comes
    // before the log, so an unknown id leaves no trace.
    if (db::exec(write.db(), kRenew, kiosk::kiosk_token_hash(token), now_rfc3339(*state.clock), id) == 0) {
      throw ApiError::not_found("borne");
    }
    // No detail is given, as the kiosk's name has not been loaded.
    log_kiosk(write, state, caller, "kiosk_device.token_renewed", std::nullopt);
  });
  return json_reply(nlohmann::ordered_json{{"token", token}});
}

// Runs `change` on the kiosk, re-reads it, logs `action` with its name and announces `event`,
// in one write; 404 "borne introuvable" changes nothing.
template <class Change>
KioskDevice change_kiosk(const AppState& state, const auth::Claims& caller, const std::string& id, const char* action,
                         Change change, std::optional<events::Event> event = {}) {
  return db::write(*state.pool, [&](db::Write& write) {
    change(write.db());
    // Read after the change, so the reply and the logged name reflect the new row.
    auto kiosk = find_kiosk(write.db(), id);
    if (!kiosk) throw ApiError::not_found("borne");
    log_kiosk(write, state, caller, action, kiosk->name);
    if (event) events::Announcer(write, *state.events).publish(std::move(*event));
    return std::move(*kiosk);
  });
}

http::Response revoke_kiosk(const AppState& state, http::Request& request) {
  const auto caller = require_admin_or_gerant(state, request);
  const std::string id(request.param("id"));
  return public_reply(change_kiosk(state, caller, id, "kiosk_device.revoked", [&](db::Database& db) {
    // The clock is read once per column, so revoked_at and updated_at may differ slightly.
    const auto revoked_at = now_rfc3339(*state.clock);
    db::exec(db, kRevoke, revoked_at, now_rfc3339(*state.clock), id);
  }));
}

// Checks no role; the caller must have obtained `caller` from the guard first.
KioskDevice set_kiosk_status(const AppState& state, const std::string& id, const char* status,
                             const auth::Claims& caller, const char* action) {
  std::optional<events::Event> blocked;
  // Wrapped in a string_view because == on two C strings would compare addresses. Of the three
  // statuses in kStatusActions, only "blocked" sends an event.
  if (std::string_view(status) == "blocked") {
    blocked = events::Event::make("device.status.updated", {{"device_id", id}, {"status", "blocked"}});
  }
  return change_kiosk(
      state, caller, id, action,
      [&](db::Database& db) { db::exec(db, kSetKioskStatus, status, now_rfc3339(*state.clock), id); }, blocked);
}

struct StatusAction {
  const char* path;
  const char* status;
  const char* action;
};

// One row makes one route. A new status action needs a line here, plus a branch in
// set_kiosk_status if it has to be announced.
constexpr StatusAction kStatusActions[] = {
    {"/api/devices/kiosks/:id/enable", "active", "kiosk_device.enabled"},
    {"/api/devices/kiosks/:id/disable", "disabled", "kiosk_device.disabled"},
    {"/api/devices/kiosks/:id/block", "blocked", "kiosk_device.blocked"},
};

}  // namespace

void register_kiosk_device_routes(Routes& routes) {
  routes.get("/api/devices/kiosks", list_kiosks, Exec::Blocking);
  routes.post("/api/devices/kiosks", with_body<CreateKioskDto>(require_admin_or_gerant, create_kiosk));
  routes.patch("/api/devices/kiosks/:id", with_body<UpdateKioskDto>(require_admin_or_gerant, update_kiosk));
  routes.post("/api/devices/kiosks/:id/renew-token", renew_kiosk_token);
  routes.post("/api/devices/kiosks/:id/revoke", revoke_kiosk);
  for (const auto& action : kStatusActions) {
    // `action` is captured by copy, as the handler outlives the loop. The copied pointers stay
    // valid because they refer to string literals.
    routes.post(action.path, [action](const AppState& state, http::Request& request) {
      const auto caller = require_admin_or_gerant(state, request);
      const std::string id(request.param("id"));
      return public_reply(set_kiosk_status(state, id, action.status, caller, action.action));
    });
  }
}

}  // namespace zel::api
