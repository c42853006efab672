#pragma once

#include "state/app_state.hpp"

namespace zel::api {

// One pass of the escalation of unanswered calls, each escalated call announced as
// "server_call.escalated" after its stamp committed.
void escalate_server_calls(const AppState& state);
}  // namespace zel::api
