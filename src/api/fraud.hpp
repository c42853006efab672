#pragma once

namespace zel::api {
class Routes;

// The per-staff risk report of the last `days` days ("/api/fraud/report"), for the managers.
void register_fraud_routes(Routes& routes);

}  // namespace zel::api
