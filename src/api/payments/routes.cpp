/*
 * Registers the payment routes, creation first, then voiding and listing.
 */
#include "api/payments/routes.hpp"

namespace zel::api {

void register_payment_routes(Routes& routes) {
  register_payment_creation_routes(routes);
  register_payment_void_routes(routes);
}

}  // namespace zel::api
