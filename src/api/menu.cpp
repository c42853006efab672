/*
 * Hands the menu's route registration on to the tree routes.
 */
#include "api/menu.hpp"

#include "api/menu_routes.hpp"

namespace zel::api {

void register_menu_routes(Routes& routes) { register_menu_tree_routes(routes); }

}  // namespace zel::api
