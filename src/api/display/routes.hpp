#pragma once
// The display family's routes: the contents the secondary screens play, their playlists and the
// screens themselves; register_display_routes calls them all.

namespace zel::api {
class Routes;

void register_display_routes(Routes& routes);

}  // namespace zel::api
