#pragma once

namespace zel::api {
class Routes;

// The staff accounts ("/api/users", "/api/users/:id") and their permission overrides
// ("/api/users/:id/permissions"), all for admins only.
void register_user_routes(Routes& routes);

}  // namespace zel::api
