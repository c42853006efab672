/*
 * Passes one Routes object to the seven registrars in turn; a registrar added to the family must
 * be called here too.
 */
#include "api/reservations/routes.hpp"

namespace zel::api {

void register_reservation_routes(Routes& routes) {
  register_reservation_list_routes(routes);
  register_reservation_booking_routes(routes);
  register_reservation_detail_routes(routes);
  register_reservation_table_routes(routes);
  register_reservation_status_routes(routes);
  register_reservation_seating_routes(routes);
  register_reservation_deposit_routes(routes);
}

}  // namespace zel::api
