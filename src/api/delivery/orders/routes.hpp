#pragma once
// The delivery orders' routes, registered by concern; register_delivery_order_routes calls
// them all.

namespace zel::api {
class Routes;

void register_delivery_order_routes(Routes& routes);

void register_delivery_creation_routes(Routes& routes);
void register_delivery_dispatch_routes(Routes& routes);
void register_delivery_board_routes(Routes& routes);
void register_delivery_edit_routes(Routes& routes);

}  // namespace zel::api
