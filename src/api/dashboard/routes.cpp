/*
 * Registers the dashboard's four groups of routes on the one table it is given.
 */
#include "api/dashboard/routes.hpp"

namespace zel::api {

void register_dashboard_routes(Routes& routes) {
  register_dashboard_overview_routes(routes);
  register_dashboard_operations_routes(routes);
  register_dashboard_stock_routes(routes);
  register_dashboard_profile_routes(routes);
}

}  // namespace zel::api
