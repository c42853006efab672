#pragma once

namespace zel::api {
class Routes;

// The activity log ("/api/activity"): the filtered list for the managers, the purge for the
// administrator.
void register_activity_log_routes(Routes& routes);

}  // namespace zel::api
