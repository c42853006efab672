#pragma once

namespace zel::api {
class Routes;

// The zones deliveries go to, with their default fee.
void register_delivery_zone_routes(Routes& routes);

}  // namespace zel::api
