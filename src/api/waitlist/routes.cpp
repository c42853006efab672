/*
 * Gathers the waitlist's entry, status and table routes behind one registration call.
 */
#include "api/waitlist/routes.hpp"

#include "api/routes.hpp"

namespace zel::api {

void register_waitlist_routes(Routes& routes) {
  register_waitlist_entry_routes(routes);
  register_waitlist_status_routes(routes);
  register_waitlist_table_routes(routes);
}

}  // namespace zel::api
