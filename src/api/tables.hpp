#pragma once

namespace zel::api {
class Routes;

// The floor managed by staff: the table board and the tables ("/api/tables", with each
// table's QR token and order history), and the zones ("/api/zones").
void register_table_routes(Routes& routes);

}  // namespace zel::api
