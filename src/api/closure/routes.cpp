/*
 * Registers the cash session routes, then the day closure routes.
 */
#include "api/closure/routes.hpp"

namespace zel::api {

void register_closure_routes(Routes& routes) {
  register_cash_session_routes(routes);
  register_day_closure_routes(routes);
}

}  // namespace zel::api
