#pragma once
// A reservation as stored, its reply form, and the limits of what a request may write into it.
// Rows decode by column name and strictly: a missing column or a value of another storage class
// is a db::DbError of the statement that read it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/json_writer.hpp"
#include "db/database.hpp"
#include "db/statement.hpp"

namespace zel::api {

inline constexpr const char* kReservationById = "SELECT * FROM reservations WHERE id = ?";

// Limits of the texts and numbers a booking or an update may carry, in code points for texts.
// A party size or a meal's length keeps the sign it was sent with; only its size is bounded.
inline constexpr std::size_t kMaxSlotTextLength = 32;  // a date or a time of day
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

  static Reservation from_row(const db::Row& row);
  // The 19 keys in field order; the flags as the integers stored.
  void write(JsonWriter& out) const;
};

// The reservation of that id; 404 "reservation introuvable" without one. Throws db::DbError.
Reservation load_reservation(db::Database& db, const std::string& id);
// A reservation this request has just written, read back: DbError::no_rows() when it is gone.
Reservation read_back_reservation(db::Database& db, const std::string& id);

}  // namespace zel::api
