#pragma once

namespace zel::api {
class Routes;

// The recovery of the admin accounts under "/api/auth/recovery/": the local code's status and
// regeneration, the recovery with it, and the three steps of the recovery through support.
void register_recovery_routes(Routes& routes);

}  // namespace zel::api
