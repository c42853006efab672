/*
 * Device check and table lookup for guest requests: a blocked address and user agent ends in a
 * forbidden error, and the path's QR token gives its table or a not-found error.
 */
#include "api/client.hpp"

#include "api/mod.hpp"
#include "devices/device_key.hpp"

namespace zel::api {

void refuse_blocked_device(const AppState& state, const http::Request& request) {
  if (devices::is_device_blocked(*state.pool, request.remote_ip, devices::device_user_agent(request.headers))) {
    throw ApiError::forbidden();
  }
}

tables::RestaurantTable find_table_for_guest(const AppState& state, const http::Request& request) {
  auto connection = state.pool->acquire();
  auto table = tables::find_table_by_qr_token(connection.db(), std::string(request.param("qr_token")));
  if (!table) throw ApiError::not_found("table");
  return std::move(*table);
}

void register_client_routes(Routes&) {}

}  // namespace zel::api
