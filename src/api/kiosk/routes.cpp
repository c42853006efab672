#include "api/kiosk/routes.hpp"

#include "api/routes.hpp"
#include "kiosk/expiry.hpp"

namespace zel::api {

void register_kiosk_routes(Routes& routes) {
  register_kiosk_session_routes(routes);
  register_kiosk_table_routes(routes);
  register_kiosk_order_routes(routes);
  register_kiosk_desk_routes(routes);
}

void expire_kiosk_claims(const AppState& state) {
  for (const auto& hold : kiosk::expire_lapsed(*state.pool, state.clock->now())) {
    announce_hold_ended(state, hold.id, hold.table_id, "expired");
  }
}

kiosk::Env kiosk_env(const AppState& state) { return {*state.pool, *state.clock, *state.settings}; }

kiosk::KioskDevice authenticate_kiosk(const AppState& state, const http::Request& request) {
  return kiosk::authenticate_kiosk(kiosk_env(state), request.header(kiosk::kTokenHeader));
}

kiosk::KioskDevice require_kiosk(const AppState& state, const http::Request& request) {
  return kiosk::require_kiosk(kiosk_env(state), request.header(kiosk::kTokenHeader));
}

void announce_hold_ended(const AppState& state, const std::string& hold_id, const std::string& table_id,
                         const char* reason) {
  broadcast_event(state,
                  events::Event::for_table("table.hold.expired", table_id, {{"hold_id", hold_id}, {"reason", reason}}));
}

}  // namespace zel::api
