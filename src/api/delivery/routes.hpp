#pragma once
// The delivery family's routes, registered by concern; register_delivery_routes calls them all.

namespace zel::api {
class Routes;

void register_delivery_routes(Routes& routes);
// The zones deliveries go to, with their default fee.
void register_delivery_zone_routes(Routes& routes);
// The delivery customer file: list, search, detail with the orders, upsert and change.
void register_delivery_customer_routes(Routes& routes);
// The delivery and takeaway channels over a window of days.
void register_delivery_report_routes(Routes& routes);

}  // namespace zel::api
