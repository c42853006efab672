/*
 * Registers the stock item routes first, then the stock movement routes.
 */
#include "api/stock/routes.hpp"

namespace zel::api {

void register_stock_routes(Routes& routes) {
  register_stock_item_routes(routes);
  register_stock_movement_routes(routes);
}

}  // namespace zel::api
