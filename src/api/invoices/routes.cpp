/*
 * Registers the draft, issue and reading routes of invoices in one call.
 */
#include "api/invoices/routes.hpp"

namespace zel::api {

void register_invoice_routes(Routes& routes) {
  register_invoice_draft_routes(routes);
  register_invoice_issue_routes(routes);
  register_invoice_reading_routes(routes);
}

}  // namespace zel::api
