/*
 * Registers the point routes, then the account routes, on one router.
 */
#include "api/loyalty/routes.hpp"

namespace zel::api {

void register_loyalty_routes(Routes& routes) {
  loyalty::register_point_routes(routes);
  loyalty::register_account_routes(routes);
}

}  // namespace zel::api
