#include "api/reservations/record.hpp"

#include "common/api_error.hpp"

namespace zel::api {

Reservation Reservation::from_row(const db::Row& row) {
  return Reservation{
      .id = row.get<std::string>("id"),
      .client_name = row.get<std::string>("client_name"),
      .client_phone = row.get<std::optional<std::string>>("client_phone"),
      .reservation_date = row.get<std::string>("reservation_date"),
      .reservation_time = row.get<std::string>("reservation_time"),
      .guest_count = row.get<std::int64_t>("guest_count"),
      .table_id = row.get<std::optional<std::string>>("table_id"),
      .zone_id = row.get<std::optional<std::string>>("zone_id"),
      .status = row.get<std::string>("status"),
      .notes = row.get<std::optional<std::string>>("notes"),
      .estimated_duration_minutes = row.get<std::optional<std::int64_t>>("estimated_duration_minutes"),
      .deposit_amount = row.get<double>("deposit_amount"),
      .deposit_paid = row.get<std::int64_t>("deposit_paid"),
      .deposit_method = row.get<std::optional<std::string>>("deposit_method"),
      .deposit_refunded = row.get<std::int64_t>("deposit_refunded"),
      .order_id = row.get<std::optional<std::string>>("order_id"),
      .created_by_user_id = row.get<std::optional<std::string>>("created_by_user_id"),
      .created_at = row.get<std::string>("created_at"),
      .updated_at = row.get<std::string>("updated_at"),
  };
}

void Reservation::write(JsonWriter& out) const {
  out.begin_object()
      .field("id", id)
      .field("client_name", client_name)
      .field("client_phone", client_phone)
      .field("reservation_date", reservation_date)
      .field("reservation_time", reservation_time)
      .field("guest_count", guest_count)
      .field("table_id", table_id)
      .field("zone_id", zone_id)
      .field("status", status)
      .field("notes", notes)
      .field("estimated_duration_minutes", estimated_duration_minutes)
      .field("deposit_amount", deposit_amount)
      .field("deposit_paid", deposit_paid)
      .field("deposit_method", deposit_method)
      .field("deposit_refunded", deposit_refunded)
      .field("order_id", order_id)
      .field("created_by_user_id", created_by_user_id)
      .field("created_at", created_at)
      .field("updated_at", updated_at)
      .end_object();
}

Reservation load_reservation(db::Database& db, const std::string& id) {
  auto reservation = db::query_optional(db, kReservationById, Reservation::from_row, id);
  if (!reservation) throw ApiError::not_found("reservation");
  return std::move(*reservation);
}

Reservation read_back_reservation(db::Database& db, const std::string& id) {
  return db::query_one(db, kReservationById, Reservation::from_row, id);
}

}  // namespace zel::api
