/*
 * Registers the routes of tracked devices, then those of kiosks.
 */
#include "api/devices/routes.hpp"

namespace zel::api {

void register_device_routes(Routes& routes) {
  register_connected_device_routes(routes);
  register_kiosk_device_routes(routes);
}

}  // namespace zel::api
