#include "api/media/routes.hpp"

namespace zel::api {

void register_media_routes(Routes& routes) {
  // Before "/api/media/:id" in reading order; the router lets the literal win either way.
  register_media_active_routes(routes);
  register_media_library_routes(routes);
  register_media_create_routes(routes);
  register_media_update_routes(routes);
}

}  // namespace zel::api
