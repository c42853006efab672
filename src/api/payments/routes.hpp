#pragma once
// The payments family's routes, registered by concern; register_payment_routes calls them all.

namespace zel::api {
class Routes;

void register_payment_routes(Routes& routes);
void register_payment_creation_routes(Routes& routes);
void register_payment_void_routes(Routes& routes);

}  // namespace zel::api
