#pragma once
// The route table of the LAN server: every family's routes on one router.

#include "http/router.hpp"
#include "state/app_state.hpp"

namespace zel::api {

// The router of the LAN server: the route table, the interface files as fallback, wrapped in
// the device tracker and the cross-origin layer.
http::Handler build_app(AppState state);

// Just the route table with its fallback, for inspection.
http::Router build_router(const AppState& state);

}  // namespace zel::api
