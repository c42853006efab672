#pragma once

namespace zel::api {
class Routes;

// The waiters' grid ("/api/server/tables") and the guests' call for a server
// ("/api/server/call").
void register_server_view_routes(Routes& routes);

}  // namespace zel::api
