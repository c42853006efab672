#pragma once

namespace zel::api {
class Routes;

// POST "/api/auth/login", POST "/api/auth/pin-login" and GET "/api/auth/staff".
void register_auth_routes(Routes& routes);

}  // namespace zel::api
