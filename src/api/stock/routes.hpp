#pragma once
// The stock family's routes: items, then movements and alerts.

namespace zel::api {
class Routes;

void register_stock_routes(Routes& routes);

void register_stock_item_routes(Routes& routes);
void register_stock_movement_routes(Routes& routes);

}  // namespace zel::api
