#pragma once
// The reservation family's routes, registered by concern; register_reservation_routes calls
// them all. Every one is for admin, gerant and chef_service.

namespace zel::api {
class Routes;

void register_reservation_routes(Routes& routes);
void register_reservation_list_routes(Routes& routes);
void register_reservation_booking_routes(Routes& routes);
void register_reservation_detail_routes(Routes& routes);
void register_reservation_table_routes(Routes& routes);
void register_reservation_status_routes(Routes& routes);
void register_reservation_seating_routes(Routes& routes);
void register_reservation_deposit_routes(Routes& routes);

}  // namespace zel::api
