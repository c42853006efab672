#pragma once

namespace zel::api {
class Routes;

// The first-run operations under "/api/setup/": the first administrator, the cloud restore,
// the wizard's progress, table generation and the demo data.
void register_setup_routes(Routes& routes);

}  // namespace zel::api
