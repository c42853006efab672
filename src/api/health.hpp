#pragma once

namespace zel::api {
class Routes;

// GET "/api/health" and GET "/api/server/status".
void register_health_routes(Routes& routes);

}  // namespace zel::api
