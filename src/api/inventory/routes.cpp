/*
 * Registers the whole inventory family by calling its three register functions in turn.
 */
#include "api/inventory/routes.hpp"

namespace zel::api {

void register_inventory_routes(Routes& routes) {
  register_inventory_session_routes(routes);
  register_inventory_validation_routes(routes);
  register_inventory_report_routes(routes);
}

}  // namespace zel::api
