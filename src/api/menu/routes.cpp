/*
 * Registers the whole menu family on one Routes object by calling each concern's function; a group
 * missing from this list stays unregistered here.
 */
#include "api/menu/routes.hpp"

namespace zel::api {

void register_menu_routes(Routes& routes) {
  register_menu_tree_routes(routes);
  register_menu_category_routes(routes);
  register_menu_item_routes(routes);
  register_menu_item_update_routes(routes);
  register_menu_option_routes(routes);
  register_menu_photo_routes(routes);
  register_menu_recipe_routes(routes);
  register_menu_daily_routes(routes);
  register_menu_profitability_routes(routes);
}

}  // namespace zel::api
