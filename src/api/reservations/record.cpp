/*
 * Both functions run the same lookup by id and differ on a missing row: one answers 404, the other
 * raises a database error.
 */
#include "api/reservations/record.hpp"

#include "common/api_error.hpp"

namespace zel::api {

Reservation load_reservation(db::Database& db, const std::string& id) {
  auto reservation = db::query_optional(db, kReservationById, Reservation::from_row, id);
  if (!reservation) throw ApiError::not_found("reservation");
  return std::move(*reservation);
}

Reservation read_back_reservation(db::Database& db, const std::string& id) {
  return db::query_one(db, kReservationById, Reservation::from_row, id);
}

}  // namespace zel::api
