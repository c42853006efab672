#pragma once

namespace zel::api {
class Routes;

// The staff's alert list ("/api/alerts") and the status of one alert ("/api/alerts/:id").
void register_alert_routes(Routes& routes);

}  // namespace zel::api
