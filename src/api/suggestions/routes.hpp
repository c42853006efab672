#pragma once
// Upsell suggestions between dishes: managed by admin and gerant, offered to guests beside a
// dish and counted as shown and accepted; register_suggestion_routes calls them all.

namespace zel::api {
class Routes;

void register_suggestion_routes(Routes& routes);
void register_suggestion_management_routes(Routes& routes);
// The two guests' routes, which need no credential.
void register_client_suggestion_routes(Routes& routes);

}  // namespace zel::api
