/*
 * Gathers the creation, dispatch, board and edit routes of delivery orders behind one registration
 * call.
 */
#include "api/delivery/orders/routes.hpp"

namespace zel::api {

void register_delivery_order_routes(Routes& routes) {
  register_delivery_creation_routes(routes);
  register_delivery_dispatch_routes(routes);
  register_delivery_board_routes(routes);
  register_delivery_edit_routes(routes);
}

}  // namespace zel::api
