#pragma once
// The drivers' routes, registered by concern; register_delivery_driver_routes calls them all.

namespace zel::api {
class Routes;

void register_delivery_driver_routes(Routes& routes);

void register_driver_file_routes(Routes& routes);
void register_driver_cash_routes(Routes& routes);

}  // namespace zel::api
