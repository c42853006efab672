#pragma once
// The TV boards of the LAN: the kitchen queue, the hall's tables and the waitlist numbers
// called, read without login by any screen that reaches the server.

namespace zel::api {
class Routes;

void register_tv_routes(Routes& routes);

}  // namespace zel::api
