#include "api/floor/table_services.hpp"

#include "api/floor/client.hpp"
#include "api/floor/routes.hpp"
#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"

namespace zel::api {
namespace {

using nlohmann::json;

struct OpenServiceDto {
  std::optional<std::string> attach_mode;

  static constexpr auto record =
      http::record("OpenServiceDto", http::member("attach_mode", &OpenServiceDto::attach_mode).at_most(kMaxShortText));
};

struct ActivateServiceDto {
  std::string code;

  static constexpr auto record =
      http::record("ActivateServiceDto", http::member("code", &ActivateServiceDto::code).at_most(kMaxShortText));
};

void broadcast_status(const AppState& state, const std::string& table_id, const char* status) {
  broadcast_event(state, events::Event::for_table("table_service.updated", table_id,
                                                  json{{"table_id", table_id}, {"status", status}}));
}

http::Response open_service(const AppState& state, http::Request& request, OpenServiceDto dto) {
  const auto caller = require_admin_gerant_chef_service_or_serveur(state, request);
  check_texts(dto);
  const auto service = tables::open_table_service(*state.pool, *state.clock, std::string(request.param("id")),
                                                  dto.attach_mode, caller.sub);
  broadcast_table_service_updated(state, service);
  return json_reply(db::to_value(service));
}

http::Response approve_service(const AppState& state, http::Request& request) {
  const auto caller = require_admin_gerant_chef_service_or_serveur(state, request);
  const auto service =
      tables::approve_table_service(*state.pool, *state.clock, std::string(request.param("id")), caller.sub);
  broadcast_table_service_updated(state, service);
  return json_reply(db::to_value(service));
}

http::Response close_service(const AppState& state, http::Request& request) {
  const auto caller = require_admin_gerant_chef_service_or_serveur(state, request);
  const std::string table_id(request.param("id"));
  const auto ended = tables::close_table_service(*state.pool, *state.clock, table_id, caller.sub);
  broadcast_status(state, table_id, "closed");
  state.events->end_guest_sessions(ended);
  return ok_reply();
}

http::Response activate_service(const AppState& state, http::Request& request, ActivateServiceDto dto) {
  refuse_blocked_device(state, request);
  const auto table = find_table_for_guest(state, request);
  check_texts(dto);
  tables::activate_service_by_guest(*state.pool, *state.clock, table, dto.code);
  broadcast_status(state, table.id, "active");
  return ok_reply();
}

}  // namespace

void broadcast_table_service_updated(const AppState& state, const tables::TableService& service) {
  broadcast_event(state, events::Event::for_table("table_service.updated", service.table_id,
                                                  json{{"table_id", service.table_id},
                                                       {"status", service.status},
                                                       {"attach_mode", service.attach_mode}}));
}

void register_table_service_routes(Routes& routes) {
  routes.post("/api/tables/:id/open-service", with_body<OpenServiceDto>(open_service));
  routes.post("/api/tables/:id/approve-service", approve_service);
  routes.post("/api/tables/:id/close-service", close_service);
  routes.post("/api/client/table/:qr_token/service/activate", with_body<ActivateServiceDto>(activate_service));
}

}  // namespace zel::api
