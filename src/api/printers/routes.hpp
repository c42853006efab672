#pragma once
// The printers family: the register ("/api/printers"), the discovery of installed printers,
// the test prints, the print jobs and their log ("/api/print"); registered by concern.

#include "api/guards.hpp"

namespace zel::api {
class Routes;

// Changing the register or printing a test: admin and gerant, another role when granted
// "printers.manage".
inline auth::Claims require_printers_manage(const AppState& state, const http::Request& request) {
  return require_right(state, request, "printers.manage");
}

void register_printer_routes(Routes& routes);
void register_printer_register_routes(Routes& routes);
void register_printing_routes(Routes& routes);

}  // namespace zel::api
