#pragma once
// The routes of the display contents that the secondary screens play, registered by concern;
// register_display_content_routes calls them all.

namespace zel::api {
class Routes;

void register_display_content_routes(Routes& routes);

void register_display_content_library_routes(Routes& routes);
void register_display_content_create_routes(Routes& routes);
void register_display_content_update_routes(Routes& routes);

}  // namespace zel::api
