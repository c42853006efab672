#pragma once
// The routes of the display screens: the list and removal, monitor detection, the settings,
// the playback controls and what the display page reads and reports, registered by concern.

namespace zel::api {
class Routes;

void register_display_screen_routes(Routes& routes);

void register_display_screen_list_routes(Routes& routes);
void register_display_screen_settings_routes(Routes& routes);
void register_display_playback_routes(Routes& routes);

}  // namespace zel::api
