/*
 * Lets the staff manage the tables and zones of the floor. Request bodies are read into types
 * derived from the tables module's own change types, or into a plain struct for a new table, and
 * the module does the writing. Reading needs any staff role; creating, changing and deleting need
 * one of the roles in the narrower guard. Routes with a body get their guard through with_body,
 * while the other handlers call it themselves on their first line, so a new handler without a body
 * has to do the same.
 */
#include "api/floor/routes.hpp"

#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "orders/order.hpp"
#include "orders/table_orders.hpp"
#include "tables/board.hpp"
#include "tables/table_changes.hpp"
#include "tables/zone.hpp"

namespace zel::api {
namespace {

using nlohmann::ordered_json;

// Deriving from NewZone lets create_zone take the dto as it is, with no copying of fields. Only
// the name has no default: a zone sent without a floor is on level 0, with the ground floor label.
struct CreateZoneDto : tables::NewZone {
  static constexpr auto record =
      http::record("CreateZoneDto", http::member("name", &CreateZoneDto::name).at_most(kMaxShortText),
                   http::member("floor_level", &CreateZoneDto::floor_level).or_default(std::int64_t{0}),
                   http::member("floor_label", &CreateZoneDto::floor_label)
                       .at_most(kMaxShortText)
                       .or_default(tables::kGroundFloorLabel));
};

// The two texts are marked as updating stored values and the level is not; the record as a whole
// is tied to the table_zones table.
struct UpdateZoneDto : tables::ZoneChange {
  static constexpr auto record =
      http::record("UpdateZoneDto", http::member("name", &UpdateZoneDto::name).at_most(kMaxShortText).updating_stored(),
                   http::member("floor_level", &UpdateZoneDto::floor_level),
                   http::member("floor_label", &UpdateZoneDto::floor_label).at_most(kMaxShortText).updating_stored())
          .updating("table_zones");
};

struct CreateTableDto {
  std::string zone_id;
  std::string number;
  // The default of 4 is written twice, here and in the record below, and the two have to change
  // together.
  std::int64_t seats = 4;

  static constexpr auto record =
      http::record("CreateTableDto", http::member("zone_id", &CreateTableDto::zone_id).at_most(kMaxIdText),
                   http::member("number", &CreateTableDto::number).at_most(kMaxShortText),
                   http::member("seats", &CreateTableDto::seats).or_default(std::int64_t{4}));
};

// A TableChange with its JSON names, so update_table in the tables module receives it unchanged.
// The number alone is marked as updating a stored value.
struct UpdateTableDto : tables::TableChange {
  static constexpr auto record =
      http::record("UpdateTableDto", http::member("status", &UpdateTableDto::status).at_most(kMaxShortText),
                   http::member("server_id", &UpdateTableDto::server_id).at_most(kMaxIdText),
                   http::member("seats", &UpdateTableDto::seats),
                   http::member("number", &UpdateTableDto::number).at_most(kMaxShortText).updating_stored(),
                   http::member("qr_active", &UpdateTableDto::qr_active),
                   http::member("zone_id", &UpdateTableDto::zone_id).at_most(kMaxIdText))
          .updating("restaurant_tables");
};

http::Response list_tables(const AppState& state, http::Request& request) {
  // The claims are not needed, only the refusal: the guard throws for a caller who is not staff.
  require_staff(state, request);
  auto connection = state.pool->acquire();
  return json_reply(tables::to_json(tables::list_board(connection.db(), state.clock->now())));
}

http::Response get_table(const AppState& state, http::Request& request) {
  require_staff(state, request);
  auto connection = state.pool->acquire();
  // The row comes from the board and not from the bare table, which is why the current time is
  // needed here too.
  const auto row = tables::find_board_row(connection.db(), state.clock->now(), std::string(request.param("id")));
  if (!row) throw ApiError::not_found("table");
  return json_reply(db::to_value(*row));
}

http::Response create_table(const AppState& state, http::Request&, CreateTableDto dto, const auth::Claims&) {
  return json_reply(db::to_value(tables::create_table(*state.pool, *state.clock, dto.zone_id, dto.number, dto.seats)));
}

http::Response update_table(const AppState& state, http::Request& request, UpdateTableDto dto,
                            const auth::Claims& caller) {
  // The parameter is copied into a string of its own, which lives until the update has returned.
  const std::string id(request.param("id"));
  return json_reply(db::to_value(tables::update_table(*state.pool, *state.clock, *state.events, id, dto, caller.sub)));
}

http::Response delete_table(const AppState& state, http::Request& request) {
  // Here and in the two handlers below that share this guard, it has to come before the change:
  // nothing after it looks at the caller's role.
  require_admin_gerant_or_chef_service(state, request);
  tables::delete_table(*state.pool, std::string(request.param("id")));
  return ok_reply();
}

http::Response regenerate_table_qr(const AppState& state, http::Request& request) {
  require_admin_gerant_or_chef_service(state, request);
  // The reply is the table as regenerate_table_qr returns it.
  return json_reply(
      db::to_value(tables::regenerate_table_qr(*state.pool, *state.clock, std::string(request.param("id")))));
}

// The table's existence is not checked: an unknown id has no orders.
http::Response table_order_history(const AppState& state, http::Request& request) {
  require_staff(state, request);
  std::vector<orders::Order> history;
  {
    // The connection goes back to the pool before the JSON is written, which can take a while for
    // a long history.
    auto connection = state.pool->acquire();
    history = orders::order_history(connection.db(), std::string(request.param("id")));
  }
  // The array is written straight to text, order by order, without building a JSON document first.
  // With no orders the body is an empty array.
  std::string body;
  JsonWriter out(body);
  out.begin_array();
  for (const auto& order : history) orders::write_json(out, order);
  out.end_array();
  return http::Response::json(200, std::move(body));
}

http::Response list_zones(const AppState& state, http::Request& request) {
  require_staff(state, request);
  auto connection = state.pool->acquire();
  auto out = ordered_json::array();
  // Zones keep the order in which list_zones gives them.
  for (const auto& zone : tables::list_zones(connection.db())) out.push_back(db::to_value(zone));
  return json_reply(out);
}

http::Response create_zone(const AppState& state, http::Request&, CreateZoneDto dto, const auth::Claims&) {
  return json_reply(db::to_value(tables::create_zone(*state.pool, dto)));
}

http::Response update_zone(const AppState& state, http::Request& request, UpdateZoneDto dto, const auth::Claims&) {
  // The zone is named by the path; the body holds only the changes.
  return json_reply(db::to_value(tables::update_zone(*state.pool, std::string(request.param("id")), dto)));
}

http::Response delete_zone(const AppState& state, http::Request& request) {
  require_admin_gerant_or_chef_service(state, request);
  tables::delete_zone(*state.pool, std::string(request.param("id")));
  return ok_reply();
}

}  // namespace

void register_table_routes(Routes& routes) {
  routes.get("/api/tables", list_tables, Exec::Read);
  // create_table receives the claims that the guard returns, but leaves them unused.
  routes.post("/api/tables", with_body<CreateTableDto>(require_admin_gerant_or_chef_service, create_table));
  routes.get("/api/tables/:id", get_table);
  routes.patch("/api/tables/:id", with_body<UpdateTableDto>(require_admin_gerant_or_chef_service, update_table));
  routes.del("/api/tables/:id", delete_table);
  routes.post("/api/tables/:id/regenerate-qr", regenerate_table_qr);
  // The board and the history name the read executor; the two other reads here take the default of
  // routes.get.
  routes.get("/api/tables/:id/history", table_order_history, Exec::Read);
  routes.get("/api/zones", list_zones);
  routes.post("/api/zones", with_body<CreateZoneDto>(require_admin_gerant_or_chef_service, create_zone));
  routes.patch("/api/zones/:id", with_body<UpdateZoneDto>(require_admin_gerant_or_chef_service, update_zone));
  routes.del("/api/zones/:id", delete_zone);
}

}  // namespace zel::api
