#pragma once
// The expense log, which the day closure and the dashboards subtract.

namespace zel::api {
class Routes;

void register_expense_routes(Routes& routes);

}  // namespace zel::api
