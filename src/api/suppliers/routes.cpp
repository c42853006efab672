/*
 * Passes one `Routes` object to the directory, purchase, payment and report registrars in turn.
 */
#include "api/suppliers/routes.hpp"

namespace zel::api {

void register_supplier_routes(Routes& routes) {
  register_supplier_directory_routes(routes);
  register_supplier_purchase_routes(routes);
  register_supplier_payment_routes(routes);
  register_supplier_report_routes(routes);
}

}  // namespace zel::api
