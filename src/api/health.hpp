#pragma once

namespace zel::api {
class Routes;

// The status read's count of devices seen in the last two minutes, bound to the window's start;
// an index on datetime(last_seen_at) serves it.
inline constexpr const char* kActiveDevicesSql =
    "SELECT COUNT(*) FROM connected_devices WHERE datetime(last_seen_at) > datetime(?)";

// GET "/api/health" and GET "/api/server/status".
void register_health_routes(Routes& routes);

}  // namespace zel::api
