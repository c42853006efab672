#pragma once

namespace zel::api {
class Routes;

// The loss records ("/api/losses", "/api/losses/:id", "/api/losses/:id/validate"): recorded
// by the kitchen, the floor and the managers, taken out of stock when they name a stock item.
void register_loss_routes(Routes& routes);

}  // namespace zel::api
