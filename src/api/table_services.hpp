#pragma once

#include "app/app_state.hpp"
#include "tables/service.hpp"

namespace zel::api {
class Routes;

// "table_service.updated" for the service's table, with its table_id, status and attach_mode.
void broadcast_table_service_updated(const AppState& state, const tables::TableService& service);

// The staff's opening, approval and closing of a table's service ("/api/tables/:id/..."), and
// the guests' activation by join code ("/api/client/table/:qr_token/service/activate").
void register_table_service_routes(Routes& routes);

}  // namespace zel::api
