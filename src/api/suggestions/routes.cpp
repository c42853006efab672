/*
 * Registers the suggestion management routes first, then the guests' routes.
 */
#include "api/suggestions/routes.hpp"

namespace zel::api {

void register_suggestion_routes(Routes& routes) {
  register_suggestion_management_routes(routes);
  register_client_suggestion_routes(routes);
}

}  // namespace zel::api
