#pragma once

namespace zel::api {
class Routes;

// Upsell suggestions between dishes: managed by admin and gerant, offered to guests beside a
// dish and counted as shown and accepted.
void register_suggestion_routes(Routes& routes);

// The two guests' routes, which need no credential.
void register_client_suggestion_routes(Routes& routes);

}  // namespace zel::api
