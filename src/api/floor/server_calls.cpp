/*
 * Lets the staff list guests' calls for a server and change the status of one. Both handlers leave
 * the rules to the tables module and turn the calls it returns into JSON. Any staff member may
 * list, while a change needs one of the roles its guard names.
 */
#include "api/floor/routes.hpp"

#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "tables/server_call.hpp"

namespace zel::api {
namespace {

using nlohmann::json;

struct ServerCallsQuery {
  // Kept as text because only the exact value "1" turns the filter on: "true", an empty value or
  // no value lists without it.
  std::optional<std::string> active_only;

  static constexpr auto record =
      http::record("ServerCallsQuery",
                   http::member("active_only", &ServerCallsQuery::active_only).at_most(kMaxShortText))
          .last_query_value_wins();
};

struct UpdateCallStatusDto {
  std::string status;

  static constexpr auto record =
      http::record("UpdateCallStatusDto", http::member("status", &UpdateCallStatusDto::status).at_most(kMaxShortText));
};

http::Response list_server_calls(const AppState& state, http::Request&, ServerCallsQuery query, const auth::Claims&) {
  auto connection = state.pool->acquire();
  auto out = nlohmann::ordered_json::array();
  for (const auto& call : tables::list_server_calls(connection.db(), query.active_only == "1")) {
    out.push_back(db::to_value(call));
  }
  return json_reply(out);
}

http::Response update_server_call_status(const AppState& state, http::Request& request, UpdateCallStatusDto dto,
                                         const auth::Claims& caller) {
  // The caller's id goes along with the new status, so the change is made in that person's name.
  const auto call = tables::set_server_call_status(*state.pool, *state.clock, *state.events,
                                                   std::string(request.param("id")), dto.status, caller.sub);
  return json_reply(db::to_value(call));
}

}  // namespace

void register_server_call_routes(Routes& routes) {
  routes.get("/api/server-calls", with_query<ServerCallsQuery>(require_staff, list_server_calls), Exec::Read);
  routes.patch("/api/server-calls/:id",
               with_body<UpdateCallStatusDto>(require_admin_gerant_chef_service_or_serveur, update_server_call_status));
}

}  // namespace zel::api
