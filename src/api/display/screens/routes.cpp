/*
 * Passes one route table on to the list, settings and playback registrations of screens.
 */
#include "api/display/screens/routes.hpp"

namespace zel::api {

void register_display_screen_routes(Routes& routes) {
  register_display_screen_list_routes(routes);
  register_display_screen_settings_routes(routes);
  register_display_playback_routes(routes);
}

}  // namespace zel::api
