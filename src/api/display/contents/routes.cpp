/*
 * Passes one route table in turn to the library, create and update registrations of display
 * contents.
 */
#include "api/display/contents/routes.hpp"

namespace zel::api {

void register_display_content_routes(Routes& routes) {
  register_display_content_library_routes(routes);
  register_display_content_create_routes(routes);
  register_display_content_update_routes(routes);
}

}  // namespace zel::api
