#pragma once
// The routes of the playlists that screens play: the playlists themselves and their items,
// registered by concern; register_display_playlist_routes calls them all.

#include <string>

#include "events/event.hpp"
#include "state/app_state.hpp"

namespace zel::api {
class Routes;

void register_display_playlist_routes(Routes& routes);

void register_display_playlist_record_routes(Routes& routes);
void register_display_playlist_item_routes(Routes& routes);

// "display.playlist.updated" without table id.
events::Event playlist_updated(const std::string& playlist_id, bool deleted = false);

}  // namespace zel::api
