/*
 * Registers the floor's routes by passing the one Routes object to each concern's function.
 */
#include "api/floor/routes.hpp"

namespace zel::api {

void register_floor_routes(Routes& routes) {
  register_table_routes(routes);
  register_table_service_routes(routes);
  register_client_routes(routes);
  register_server_view_routes(routes);
  register_server_call_routes(routes);
}

}  // namespace zel::api
