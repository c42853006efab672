/*
 * Moves a table's service through opening, approval and closing for the staff, and through
 * activation by code for a guest. The handlers pass the pool, the clock and the events to the
 * tables module, which carries out each change. Staff routes name the table by its id in the path,
 * the guest route by its QR token.
 */
#include "api/floor/client.hpp"
#include "api/floor/routes.hpp"
#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "tables/service.hpp"

namespace zel::api {
namespace {

struct OpenServiceDto {
  // Passed on as received, absent included; only its length is limited here.
  std::optional<std::string> attach_mode;

  static constexpr auto record =
      http::record("OpenServiceDto", http::member("attach_mode", &OpenServiceDto::attach_mode).at_most(kMaxShortText));
};

struct ActivateServiceDto {
  std::string code;

  static constexpr auto record =
      http::record("ActivateServiceDto", http::member("code", &ActivateServiceDto::code).at_most(kMaxShortText));
};

http::Response open_service(const AppState& state, http::Request& request, OpenServiceDto dto,
                            const auth::Claims& caller) {
  const auto service = tables::open_table_service(*state.pool, *state.clock, *state.events,
                                                  std::string(request.param("id")), dto.attach_mode, caller.sub);
  return json_reply(db::to_value(service));
}

http::Response approve_service(const AppState& state, http::Request& request) {
  // This route takes no body, so the guard is called here and not by with_body. It stays first, so
  // that a refused caller changes nothing.
  const auto caller = require_admin_gerant_chef_service_or_serveur(state, request);
  const auto service = tables::approve_table_service(*state.pool, *state.clock, *state.events,
                                                     std::string(request.param("id")), caller.sub);
  return json_reply(db::to_value(service));
}

http::Response close_service(const AppState& state, http::Request& request) {
  const auto caller = require_admin_gerant_chef_service_or_serveur(state, request);
  // Unlike opening and approval, closing sends back no service, only ok.
  tables::close_table_service(*state.pool, *state.clock, *state.events, std::string(request.param("id")), caller.sub);
  return ok_reply();
}

// The table was already found from the QR token, after the blocked device test, so the code is
// tried against that table alone.
http::Response activate_service(const AppState& state, http::Request&, ActivateServiceDto dto,
                                const tables::RestaurantTable& table) {
  tables::activate_service_by_guest(*state.pool, *state.clock, *state.events, table, dto.code);
  return ok_reply();
}

}  // namespace

void register_table_service_routes(Routes& routes) {
  routes.post("/api/tables/:id/open-service",
              with_body<OpenServiceDto>(require_admin_gerant_chef_service_or_serveur, open_service));
  routes.post("/api/tables/:id/approve-service", approve_service);
  routes.post("/api/tables/:id/close-service", close_service);
  // find_table_for_guest stands where the staff routes have a role guard, and its table is handed
  // to activate_service.
  routes.post("/api/client/table/:qr_token/service/activate",
              with_body<ActivateServiceDto>(find_table_for_guest, activate_service));
}

}  // namespace zel::api
