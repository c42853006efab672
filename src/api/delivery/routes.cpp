/*
 * Registers the whole delivery family by calling each concern's own function; the order and driver
 * ones are declared in their own folders' headers.
 */
#include "api/delivery/routes.hpp"

#include "api/delivery/drivers/routes.hpp"
#include "api/delivery/orders/routes.hpp"

namespace zel::api {

void register_delivery_routes(Routes& routes) {
  register_delivery_order_routes(routes);
  register_delivery_zone_routes(routes);
  register_delivery_driver_routes(routes);
  register_delivery_customer_routes(routes);
  register_delivery_report_routes(routes);
}

}  // namespace zel::api
