#pragma once
// The inventory family's routes: sessions and their counts, the validation, the report.

namespace zel::api {
class Routes;

void register_inventory_routes(Routes& routes);

void register_inventory_session_routes(Routes& routes);
void register_inventory_validation_routes(Routes& routes);
void register_inventory_report_routes(Routes& routes);

}  // namespace zel::api
