#pragma once
// The closure family's routes, registered by concern; register_closure_routes calls them all.

namespace zel::api {
class Routes;

void register_closure_routes(Routes& routes);
void register_cash_session_routes(Routes& routes);
void register_day_closure_routes(Routes& routes);

}  // namespace zel::api
