#pragma once

#include "alerts/create_alert.hpp"
#include "state/app_state.hpp"

namespace zel::api {
class Routes;

// The alert engine on the shared pool and clock, announcing to every staff screen.
alerts::Context alerts_context(const AppState& state);

// One pass of the smart-alert scan, for the background loop.
void run_alert_scan(const AppState& state);

// The staff's alert list ("/api/alerts") and the status of one alert ("/api/alerts/:id").
void register_alert_routes(Routes& routes);

}  // namespace zel::api
