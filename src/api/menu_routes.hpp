#pragma once
// The menu family's routes, registered by concern; register_menu_routes calls them all.

namespace zel::api {
class Routes;

void register_menu_tree_routes(Routes& routes);

}  // namespace zel::api
