#pragma once
// The floor's routes, registered by concern; register_floor_routes calls them all.

namespace zel::api {
class Routes;

void register_floor_routes(Routes& routes);
// The floor managed by staff: the table board and the tables ("/api/tables", with each
// table's QR token and order history), and the zones ("/api/zones").
void register_table_routes(Routes& routes);
// The staff's opening, approval and closing of a table's service ("/api/tables/:id/..."), and
// the guests' activation by join code ("/api/client/table/:qr_token/service/activate").
void register_table_service_routes(Routes& routes);
// What guests do from a table's QR code: the table page, following an order, and joining the
// table's guest session from another phone.
void register_client_routes(Routes& routes);
// The waiters' grid ("/api/server/tables") and the guests' call for a server
// ("/api/server/call").
void register_server_view_routes(Routes& routes);
// The staff's list of guests' calls ("/api/server-calls") and their status ("/api/server-calls/:id").
void register_server_call_routes(Routes& routes);

}  // namespace zel::api
