/*
 * Registers the display family on one route table by passing it to contents, playlists and screens
 * in turn.
 */
#include "api/display/routes.hpp"

#include "api/display/contents/routes.hpp"
#include "api/display/playlists/routes.hpp"
#include "api/display/screens/routes.hpp"

namespace zel::api {

void register_display_routes(Routes& routes) {
  register_display_content_routes(routes);
  register_display_playlist_routes(routes);
  register_display_screen_routes(routes);
}

}  // namespace zel::api
