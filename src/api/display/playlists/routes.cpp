/*
 * Registers the playlist record and item routes, and builds the event their changes announce.
 */
#include "api/display/playlists/routes.hpp"

namespace zel::api {

void register_display_playlist_routes(Routes& routes) {
  register_display_playlist_record_routes(routes);
  register_display_playlist_item_routes(routes);
}

// Changes and deletions share one event type; the deleted key is left out, not set to false,
// otherwise.
events::Event playlist_updated(const std::string& playlist_id, bool deleted) {
  nlohmann::json data{{"playlist_id", playlist_id}};
  if (deleted) data["deleted"] = true;
  return events::Event::make("display.playlist.updated", std::move(data));
}

}  // namespace zel::api
