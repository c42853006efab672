#pragma once
// The delivery customer file: list, search, detail with the orders, upsert and change.

namespace zel::api {
class Routes;

void register_delivery_customer_routes(Routes& routes);

}  // namespace zel::api
