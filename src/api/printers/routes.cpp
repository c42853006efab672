/*
 * Registers the printers' register routes first, then the printing routes.
 */
#include "api/printers/routes.hpp"

namespace zel::api {

void register_printer_routes(Routes& routes) {
  register_printer_register_routes(routes);
  register_printing_routes(routes);
}

}  // namespace zel::api
