/*
 * Registers the kitchen's queue, mark and alert routes in one call.
 */
#include "api/kitchen/routes.hpp"

namespace zel::api {

void register_kitchen_routes(Routes& routes) {
  register_kitchen_queue_routes(routes);
  register_kitchen_mark_routes(routes);
  register_kitchen_alert_routes(routes);
}

}  // namespace zel::api
