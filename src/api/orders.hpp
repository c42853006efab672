#pragma once

#include "app/app_state.hpp"
#include "orders/context.hpp"

namespace zel::api {
class Routes;

// The order engine on the shared state: its pool, its clock, and events onto the broadcast
// channel. Valid while the state is.
orders::Context order_context(const AppState& state);

void register_order_routes(Routes& routes);

}  // namespace zel::api
