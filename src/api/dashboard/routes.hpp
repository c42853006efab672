#pragma once
// The managers' dashboard: the day's money, the live operations, the stock panel and the
// establishment's profile; register_dashboard_routes calls them all.

namespace zel::api {
class Routes;

void register_dashboard_routes(Routes& routes);

void register_dashboard_overview_routes(Routes& routes);
void register_dashboard_operations_routes(Routes& routes);
void register_dashboard_stock_routes(Routes& routes);
void register_dashboard_profile_routes(Routes& routes);

}  // namespace zel::api
