#pragma once

namespace zel::api {
class Routes;

// The menu catalogue: the tree, categories, options, dishes, photos, recipes, the daily menu
// and profitability.
void register_menu_routes(Routes& routes);

}  // namespace zel::api
