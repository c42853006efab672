#pragma once
// A reservation as stored, its reply form, and the limits of what a request may write into it.
// Rows decode by column name and strictly: a missing column or a value of another storage class
// is a db::DbError of the statement that read it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "db/database.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"

namespace zel::api {

inline constexpr const char* kReservationById = "SELECT * FROM reservations WHERE id = ?";

// Limits of the texts and numbers a booking or an update may carry, in code points for texts.
// A party size or a meal's length keeps the sign it was sent with; only its size is bounded.
inline constexpr std::int64_t kMaxGuestCount = 1000;
inline constexpr std::int64_t kMaxDurationMinutes = 24 * 60;

struct Reservation {
  std::string id;
  std::string client_name;
  std::optional<std::string> client_phone;
  std::string reservation_date;
  std::string reservation_time;
  std::int64_t guest_count = 0;
  std::optional<std::string> table_id;
  std::optional<std::string> zone_id;
  std::string status;
  std::optional<std::string> notes;
  std::optional<std::int64_t> estimated_duration_minutes;
  double deposit_amount = 0;
  std::int64_t deposit_paid = 0;
  std::optional<std::string> deposit_method;
  std::int64_t deposit_refunded = 0;
  std::optional<std::string> order_id;
  std::optional<std::string> created_by_user_id;
  std::string created_at;
  std::string updated_at;

  // The flags reply as the integers stored.
  static constexpr auto fields = db::fields(
      db::field("id", &Reservation::id), db::field("client_name", &Reservation::client_name),
      db::field("client_phone", &Reservation::client_phone),
      db::field("reservation_date", &Reservation::reservation_date),
      db::field("reservation_time", &Reservation::reservation_time),
      db::field("guest_count", &Reservation::guest_count), db::field("table_id", &Reservation::table_id),
      db::field("zone_id", &Reservation::zone_id), db::field("status", &Reservation::status),
      db::field("notes", &Reservation::notes),
      db::field("estimated_duration_minutes", &Reservation::estimated_duration_minutes),
      db::field("deposit_amount", &Reservation::deposit_amount), db::field("deposit_paid", &Reservation::deposit_paid),
      db::field("deposit_method", &Reservation::deposit_method),
      db::field("deposit_refunded", &Reservation::deposit_refunded), db::field("order_id", &Reservation::order_id),
      db::field("created_by_user_id", &Reservation::created_by_user_id),
      db::field("created_at", &Reservation::created_at), db::field("updated_at", &Reservation::updated_at));

  static Reservation from_row(const db::Row& row) { return db::from_row<Reservation>(row); }
};

// The reservation of that id; 404 "reservation introuvable" without one. Throws db::DbError.
Reservation load_reservation(db::Database& db, const std::string& id);
// A reservation this request has just written, read back: DbError::no_rows() when it is gone.
Reservation read_back_reservation(db::Database& db, const std::string& id);

}  // namespace zel::api
