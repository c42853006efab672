#pragma once

namespace zel::api {
class Routes;

// Loyalty accounts under "/api/loyalty/": credits, redemptions, notes, lookups and history.
void register_loyalty_routes(Routes& routes);

namespace loyalty {
void register_point_routes(Routes& routes);
void register_account_routes(Routes& routes);
}  // namespace loyalty

}  // namespace zel::api
