/*
 * Gathers the kiosk's four route groups into one registration call and provides the two token
 * gates, each of which builds the engine environment, reads the token header and returns the
 * kiosk's device.
 */
#include "api/kiosk/routes.hpp"

#include "api/routes.hpp"
#include "state/engine_env.hpp"

namespace zel::api {

void register_kiosk_routes(Routes& routes) {
  register_kiosk_session_routes(routes);
  register_kiosk_table_routes(routes);
  register_kiosk_order_routes(routes);
  register_kiosk_desk_routes(routes);
}

kiosk::KioskDevice authenticate_kiosk(const AppState& state, const http::Request& request) {
  return kiosk::authenticate_kiosk(engine_env(state), request.header(kiosk::kTokenHeader));
}

kiosk::KioskDevice require_kiosk(const AppState& state, const http::Request& request) {
  return kiosk::require_kiosk(engine_env(state), request.header(kiosk::kTokenHeader));
}

}  // namespace zel::api
