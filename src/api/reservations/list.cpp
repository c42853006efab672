/*
 * Answers the reservation list by choosing one of four fixed SELECTs and decoding each row with
 * Reservation::from_row. The handler only wraps the result; read_reservation_view makes the choice
 * and holds one pooled connection while it reads.
 */
#include "api/reservations/list.hpp"

#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/reservations/routes.hpp"
#include "api/reservations/status.hpp"
#include "api/routes.hpp"
#include "db/statement.hpp"

namespace zel::api {
namespace {

// The four views, the first that applies wins. Only the last one is capped.
constexpr const char* kUnassigned =
    "SELECT * FROM reservations WHERE table_id IS NULL AND status NOT IN " ZEL_RESERVATION_ENDED_STATUSES
    " ORDER BY reservation_date ASC, reservation_time ASC";
// Keeps the ended reservations, unlike the unassigned and upcoming views, and matches the date as
// exact text.
constexpr const char* kOfDay = "SELECT * FROM reservations WHERE reservation_date = ? ORDER BY reservation_time ASC";
constexpr const char* kReservationListUpcoming =
    "SELECT * FROM reservations WHERE reservation_date >= ? AND status NOT IN " ZEL_RESERVATION_ENDED_STATUSES
    " ORDER BY reservation_date ASC, reservation_time ASC";
// Latest by slot, not by creation: future reservations come first and ended ones are included.
constexpr const char* kReservationListLatest =
    "SELECT * FROM reservations ORDER BY reservation_date DESC, reservation_time DESC LIMIT 200";

// "%Y-%m-%d" of the clock's UTC day: the first ten characters of its RFC 3339 text.
std::string utc_today(const Clock& clock) { return now_rfc3339(clock).substr(0, 10); }

http::Response list_reservations(const AppState& state, http::Request&, ReservationListQuery query,
                                 const auth::Claims&) {
  return list_reply(read_reservation_view(state, query));
}

}  // namespace

std::vector<Reservation> read_reservation_view(const AppState& state, const ReservationListQuery& query) {
  auto connection = state.pool->acquire();
  auto& db = connection.db();
  // The order of these tests is the precedence: with unassigned=true and a date together, the date
  // is ignored.
  if (query.unassigned) return db::query_all(db, kUnassigned, Reservation::from_row);
  // Tests presence, not content: a date that is present but empty still selects this view.
  if (query.date) return db::query_all(db, kOfDay, Reservation::from_row, *query.date);
  if (query.upcoming)
    return db::query_all(db, kReservationListUpcoming, Reservation::from_row, utc_today(*state.clock));
  return db::query_all(db, kReservationListLatest, Reservation::from_row);
}

void register_reservation_list_routes(Routes& routes) {
  routes.get("/api/reservations",
             with_query<ReservationListQuery>(require_admin_gerant_or_chef_service, list_reservations), Exec::Blocking);
}

}  // namespace zel::api
