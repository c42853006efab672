#pragma once

namespace zel::api {
class Routes;

// Takeaway orders: their creation with the customer's row, its edit, the board of those in
// progress and the hand-over at the counter.
void register_takeaway_routes(Routes& routes);

}  // namespace zel::api
