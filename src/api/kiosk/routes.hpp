#pragma once
// The kiosks' routes ("/api/kiosk/..."), registered by concern. Every route writes (the kiosk's
// last-seen stamp, a lapsed session), so each runs on the writers' pool.

#include "http/message.hpp"
#include "kiosk/device.hpp"
#include "state/app_state.hpp"

namespace zel::api {
class Routes;

void register_kiosk_routes(Routes& routes);

void register_kiosk_session_routes(Routes& routes);
void register_kiosk_table_routes(Routes& routes);
void register_kiosk_order_routes(Routes& routes);
void register_kiosk_desk_routes(Routes& routes);

// The gate on the request's "x-kiosk-token": the device alone, or with the channel on.
kiosk::KioskDevice authenticate_kiosk(const AppState& state, const http::Request& request);
kiosk::KioskDevice require_kiosk(const AppState& state, const http::Request& request);

}  // namespace zel::api
