/*
 * Registers the drivers' record routes and cash routes on one table.
 */
#include "api/delivery/drivers/routes.hpp"

namespace zel::api {

void register_delivery_driver_routes(Routes& routes) {
  register_driver_file_routes(routes);
  register_driver_cash_routes(routes);
}

}  // namespace zel::api
