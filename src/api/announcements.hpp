#pragma once

namespace zel::api {
class Routes;

// GET "/api/announcements/active".
void register_announcement_routes(Routes& routes);

}  // namespace zel::api
