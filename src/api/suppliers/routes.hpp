#pragma once
// The supplier side's routes, registered by concern; register_supplier_routes calls them all.

namespace zel::api {
class Routes;

void register_supplier_routes(Routes& routes);
void register_supplier_directory_routes(Routes& routes);
void register_supplier_purchase_routes(Routes& routes);
void register_supplier_payment_routes(Routes& routes);
void register_supplier_report_routes(Routes& routes);

}  // namespace zel::api
