/*
 * Lets staff list the delivery zones, and admins or gerants create, change and delete them. A
 * request body is bound to a DTO through its `record`, check_figures refuses oversized numbers,
 * and the statement then runs inside db::write. Create and update end that write with read_zone,
 * so the reply is the row as stored rather than an echo of the body. The delete takes no body and
 * calls its guard itself; the other handlers rely on the guard named at registration.
 */
#include "api/delivery/routes.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "api/guards.hpp"
#include "api/recent_reply.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "common/bounds.hpp"
#include "common/ids.hpp"
#include "common/text.hpp"
#include "db/column_updates.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"

namespace zel::api {
namespace {

constexpr const char* kDeliveryZoneAll = "SELECT * FROM delivery_zones ORDER BY name ASC";
constexpr const char* kDeliveryZoneById = "SELECT * FROM delivery_zones WHERE id = ?";
// `active` is the literal 1. The seven placeholders are filled in the order create_delivery_zone
// passes them: id, name, fee, minutes, distance, note, creation time.
constexpr const char* kInsertDeliveryZone =
    "INSERT INTO delivery_zones (id, name, fee, estimated_minutes, distance_km, note, active, created_at) "
    "VALUES (?, ?, ?, ?, ?, ?, 1, ?)";
constexpr const char* kDeleteDeliveryZone = "DELETE FROM delivery_zones WHERE id = ?";

// A week, and the length of the longest road: generous, yet no screen breaks on a figure.
constexpr std::int64_t kMaxMinutes = 7 * 24 * 60;
constexpr double kMaxDistanceKm = 40'000;

// One row of delivery_zones; the optional members stand for columns that may be null.
struct DeliveryZone {
  std::string id;
  std::string name;
  double fee = 0;
  std::optional<std::int64_t> estimated_minutes;
  std::optional<double> distance_km;
  std::optional<std::string> note;
  // An integer, as the INSERT writes it, although the update body takes a boolean for the same
  // column.
  std::int64_t active = 1;
  std::string created_at;

  static constexpr auto fields =
      db::fields(db::field("id", &DeliveryZone::id), db::field("name", &DeliveryZone::name),
                 db::field("fee", &DeliveryZone::fee), db::field("estimated_minutes", &DeliveryZone::estimated_minutes),
                 db::field("distance_km", &DeliveryZone::distance_km), db::field("note", &DeliveryZone::note),
                 db::field("active", &DeliveryZone::active), db::field("created_at", &DeliveryZone::created_at));
};

// Has no `active` member, so a zone cannot be created inactive; that takes an update afterwards.
struct CreateDeliveryZoneDto {
  std::string name;
  double fee = 0;
  std::optional<std::int64_t> estimated_minutes;
  std::optional<double> distance_km;
  std::optional<std::string> note;

  // An omitted fee becomes 0.0, while omitted minutes, distance and note stay empty and are stored
  // as null.
  static constexpr auto record =
      http::record("CreateZoneDto", http::member("name", &CreateDeliveryZoneDto::name).at_most(kMaxShortText),
                   http::member("fee", &CreateDeliveryZoneDto::fee).or_default(0.0),
                   http::member("estimated_minutes", &CreateDeliveryZoneDto::estimated_minutes),
                   http::member("distance_km", &CreateDeliveryZoneDto::distance_km),
                   http::member("note", &CreateDeliveryZoneDto::note).at_most(kMaxLongText));
};

// Null clears the minutes, the distance and the note; it leaves the name, fee and flag.
struct UpdateDeliveryZoneDto {
  std::optional<std::string> name;
  std::optional<double> fee;
  // A Patch tells an absent key, which leaves the column alone, from a null, which clears it. The
  // plain optionals around it have no such third state.
  http::Patch<std::int64_t> estimated_minutes;
  http::Patch<double> distance_km;
  http::Patch<std::string> note;
  std::optional<bool> active;

  static constexpr auto record =
      http::record("UpdateZoneDto",
                   http::member("name", &UpdateDeliveryZoneDto::name).at_most(kMaxShortText).updating_stored(),
                   http::member("fee", &UpdateDeliveryZoneDto::fee),
                   http::member("estimated_minutes", &UpdateDeliveryZoneDto::estimated_minutes),
                   http::member("distance_km", &UpdateDeliveryZoneDto::distance_km),
                   http::member("note", &UpdateDeliveryZoneDto::note).at_most(kMaxLongText).updating_stored(),
                   http::member("active", &UpdateDeliveryZoneDto::active))
          .updating("delivery_zones");
};

// Negative figures are stored as sent; only sizes no zone can have are refused.
void check_figures(std::optional<double> fee, std::optional<std::int64_t> minutes, std::optional<double> distance) {
  // A creation passes a plain double, which turns into a filled optional, so its fee is checked
  // even when it is the default 0. An update without a fee skips this.
  if (fee) bounds::checked_amount(*fee);
  // The limit is 7 * 24 * 60 = 10080 minutes on either side of zero: 20000 is refused, -30 goes
  // through.
  check_range("estimated_minutes", minutes, -kMaxMinutes, kMaxMinutes);
  check_range("distance_km", distance, -kMaxDistanceKm, kMaxDistanceKm);
}

// The 404 matters for the update: an UPDATE on an unknown id matches no row without failing, so
// this read is what detects it.
DeliveryZone read_zone(db::Database& db, const std::string& id) {
  auto zone = db::query_optional(db, kDeliveryZoneById, db::from_row<DeliveryZone>, id);
  if (!zone) throw ApiError::not_found("zone");
  // `*zone` is not a plain local name, so without the move the return would copy the strings.
  return std::move(*zone);
}

http::Response list_delivery_zones(const AppState& state, http::Request&) {
  auto connection = state.pool->acquire();
  return list_reply(db::query_all(connection.db(), kDeliveryZoneAll, db::from_row<DeliveryZone>));
}

http::Response create_delivery_zone(const AppState& state, http::Request&, CreateDeliveryZoneDto dto,
                                    const auth::Claims&) {
  // Trimmed before the test, so a name made of spaces is refused, and "  Centre " is stored as
  // "Centre".
  const auto name = trim_white_space(dto.name);
  if (name.empty()) throw ApiError::bad_request("le nom est requis");
  check_figures(dto.fee, dto.estimated_minutes, dto.distance_km);
  const auto zone = db::write(*state.pool, [&](db::Database& db) {
    const auto id = new_id();
    db::exec(db, kInsertDeliveryZone, id, name, dto.fee, dto.estimated_minutes, dto.distance_km, dto.note,
             now_rfc3339(*state.clock));
    // Reads back inside the same write, which also brings the `active` value set by the statement
    // and not by the body.
    return read_zone(db, id);
  });
  return record_reply(zone);
}

// The name is stored as sent. One transaction: an unknown zone changes nothing.
http::Response update_delivery_zone(const AppState& state, http::Request& request, UpdateDeliveryZoneDto dto,
                                    const auth::Claims&) {
  const std::string id(request.param("id"));
  check_figures(dto.fee, dto.estimated_minutes.value, dto.distance_km.value);
  db::ColumnUpdates updates;
  // Column names are paired with members by hand here; a member added to the DTO is not written
  // until it is chained too.
  updates.given("name", dto.name)
      .given("fee", dto.fee)
      .given("estimated_minutes", dto.estimated_minutes)
      .given("distance_km", dto.distance_km)
      .given("note", dto.note)
      .given("active", dto.active);
  const auto zone = db::write(*state.pool, [&](db::Database& db) {
    // Must precede the read, or the reply would show the old values.
    updates.run(db, "delivery_zones", "id", id);
    return read_zone(db, id);
  });
  return record_reply(zone);
}

// The zone's deliveries keep their fee and lose their zone, by the tickets' reference.
http::Response delete_delivery_zone(const AppState& state, http::Request& request) {
  const std::string id(request.param("id"));
  // This route is registered without a wrapper that takes a guard, so the check has to stand here,
  // ahead of the DELETE.
  require_admin_or_gerant(state, request);
  // The handler looks at no row count, so it does not tell an unknown id from a deleted zone.
  db::write_statement(*state.pool, kDeleteDeliveryZone, id);
  return ok_reply();
}

}  // namespace

void register_delivery_zone_routes(Routes& routes) {
  // list_delivery_zones checks no role itself; require_staff is handed to the wrapper instead.
  routes.get("/api/delivery/zones", from_last_second(list_delivery_zones, require_staff), Exec::Read);
  routes.post("/api/delivery/zones", with_body<CreateDeliveryZoneDto>(require_admin_or_gerant, create_delivery_zone));
  routes.patch("/api/delivery/zones/:id",
               with_body<UpdateDeliveryZoneDto>(require_admin_or_gerant, update_delivery_zone));
  routes.del("/api/delivery/zones/:id", delete_delivery_zone);
}

}  // namespace zel::api
