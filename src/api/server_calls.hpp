#pragma once

#include "app/app_state.hpp"

namespace zel::api {
class Routes;

// One pass of the escalation of unanswered calls, each escalated call announced as
// "server_call.escalated" after its stamp committed.
void escalate_server_calls(const AppState& state);

// The staff's list of guests' calls ("/api/server-calls") and their status ("/api/server-calls/:id").
void register_server_call_routes(Routes& routes);

}  // namespace zel::api
