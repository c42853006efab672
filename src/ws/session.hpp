#pragma once
// GET "/ws": a push-only stream of real-time events for one screen. The audience is settled
// once, when the connection is accepted.

#include "http/message.hpp"
#include "state/app_state.hpp"

namespace zel::ws {

// Refuses a request that is no WebSocket upgrade (400, or 426 for another protocol version),
// an unreadable query (400), and a caller who is neither an active staff member (query key
// "token") nor the guest of an active table session ("guest"): a bare 401. Otherwise the
// connection is switched over and fed the events its audience may see, until it closes, falls
// more than the hub's capacity behind, or, for a guest, its table session ends.
http::Response ws_handler(const AppState& state, http::Request& request);

}  // namespace zel::ws
