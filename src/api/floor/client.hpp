#pragma once

#include "http/message.hpp"
#include "state/app_state.hpp"
#include "tables/table.hpp"

namespace zel::api {

// The guard of every guest operation without login: 403 "action non autorisee pour ce role"
// when the caller's (address, user agent) names a blocked device, then the table of the path's
// QR token, used as sent; 404 "table introuvable".
tables::RestaurantTable find_table_for_guest(const AppState& state, const http::Request& request);
}  // namespace zel::api
