#pragma once
// The routes of the playlists that screens play: the playlists themselves and their items,
// registered by concern; register_display_playlist_routes calls them all.

#include <string>

#include "state/app_state.hpp"

namespace zel::api {
class Routes;

void register_display_playlist_routes(Routes& routes);

void register_display_playlist_record_routes(Routes& routes);
void register_display_playlist_item_routes(Routes& routes);

// "display.playlist.updated" without table id, through the change's events::OnCommit.
void announce_playlist_change(events::Publisher& announce, const std::string& playlist_id, bool deleted = false);

}  // namespace zel::api
