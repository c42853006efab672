#pragma once
// The kiosks' routes ("/api/kiosk/..."), registered by concern, and the expiry pass of their
// holds and sessions. Every route writes (the kiosk's last-seen stamp, a lapsed session), so
// each runs on the writers' pool.

#include "http/message.hpp"
#include "kiosk/device.hpp"
#include "kiosk/env.hpp"
#include "state/app_state.hpp"

namespace zel::api {
class Routes;

void register_kiosk_routes(Routes& routes);

void register_kiosk_session_routes(Routes& routes);
void register_kiosk_table_routes(Routes& routes);
void register_kiosk_order_routes(Routes& routes);
void register_kiosk_desk_routes(Routes& routes);

// One pass at the clock's time, each hold it ended announced as "table.hold.expired".
void expire_kiosk_claims(const AppState& state);

kiosk::Env kiosk_env(const AppState& state);
// The gate on the request's "x-kiosk-token": the device alone, or with the channel on.
kiosk::KioskDevice authenticate_kiosk(const AppState& state, const http::Request& request);
kiosk::KioskDevice require_kiosk(const AppState& state, const http::Request& request);

// "table.hold.expired" for the hold's table.
void announce_hold_ended(const AppState& state, const std::string& hold_id, const std::string& table_id,
                         const char* reason);

}  // namespace zel::api
