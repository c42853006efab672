#pragma once
// The invoices family's routes, registered by concern; register_invoice_routes calls them all.

namespace zel::api {
class Routes;

void register_invoice_routes(Routes& routes);
void register_invoice_draft_routes(Routes& routes);
void register_invoice_issue_routes(Routes& routes);
void register_invoice_reading_routes(Routes& routes);

}  // namespace zel::api
