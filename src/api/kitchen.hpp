#pragma once

namespace zel::api {
class Routes;

// The kitchen screen: its queue, the order's steps and lines, extra time and priority,
// stock-outs and calls for a server; every route for admin, gerant and chef_cuisine.
void register_kitchen_routes(Routes& routes);

}  // namespace zel::api
