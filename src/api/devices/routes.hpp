#pragma once
// The devices family ("/api/devices"): the tracked LAN devices and the provisioned kiosks,
// registered by concern; register_device_routes calls them all.

namespace zel::api {
class Routes;

void register_device_routes(Routes& routes);
void register_connected_device_routes(Routes& routes);
void register_kiosk_device_routes(Routes& routes);

}  // namespace zel::api
