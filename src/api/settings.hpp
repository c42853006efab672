#pragma once

namespace zel::api {
class Routes;

// GET "/api/settings/public", GET "/api/settings", POST "/api/settings".
void register_settings_routes(Routes& routes);

}  // namespace zel::api
