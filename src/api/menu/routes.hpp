#pragma once
// The menu family's routes, registered by concern; register_menu_routes calls them all.

namespace zel::api {
class Routes;

// The menu catalogue: the tree, categories, options, dishes, photos, recipes, the daily menu
// and profitability.
void register_menu_routes(Routes& routes);

void register_menu_tree_routes(Routes& routes);
void register_menu_category_routes(Routes& routes);
void register_menu_item_routes(Routes& routes);
void register_menu_item_update_routes(Routes& routes);
void register_menu_option_routes(Routes& routes);
void register_menu_photo_routes(Routes& routes);
void register_menu_recipe_routes(Routes& routes);
void register_menu_daily_routes(Routes& routes);
void register_menu_profitability_routes(Routes& routes);

}  // namespace zel::api
