#pragma once

#include "app/app_state.hpp"
#include "http/message.hpp"
#include "tables/table.hpp"

namespace zel::api {
class Routes;

// The first step of every guest operation without login: 403 "action non autorisee pour ce
// role" when the caller's (address, user agent) names a blocked device.
void refuse_blocked_device(const AppState& state, const http::Request& request);

// The table of the path's QR token, used as sent; 404 "table introuvable".
tables::RestaurantTable find_table_for_guest(const AppState& state, const http::Request& request);

// What guests do from a table's QR code: the table page, following an order, and joining the
// table's guest session from another phone.
void register_client_routes(Routes& routes);

}  // namespace zel::api
