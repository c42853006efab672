#pragma once
// The routes of the promotional media library and of its selection for guests' pages and
// kiosks, registered by concern; register_media_routes calls them all.

namespace zel::api {
class Routes;

void register_media_routes(Routes& routes);

void register_media_library_routes(Routes& routes);
void register_media_create_routes(Routes& routes);
void register_media_update_routes(Routes& routes);
void register_media_active_routes(Routes& routes);

}  // namespace zel::api
