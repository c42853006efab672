/*
 * Reads one reservation, patches its details and postpones it to a new slot. A patch passes its
 * range checks and, if it names a deposit member, the deposit right before a write is opened; the
 * fields, updated_at and the read-back then share that write. A postponement is a change of
 * status, so it goes through set_reservation_status and only supplies the statement that stores
 * the new slot. A patch never touches the status, so it adds no history row and announces nothing
 * from here.
 */
#include <cstdint>
#include <optional>
#include <string>

#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/reservations/record.hpp"
#include "api/reservations/routes.hpp"
#include "api/reservations/status.hpp"
#include "api/routes.hpp"
#include "common/bounds.hpp"
#include "db/column_updates.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"

namespace zel::api {
namespace {

// Runs on every patch that reaches the write, even one with no member present, so updated_at moves
// then too.
constexpr const char* kTouchReservationDetails = "UPDATE reservations SET updated_at = ? WHERE id = ?";
// Leaves updated_at alone: the status update that follows in the same write sets it.
constexpr const char* kReschedule = "UPDATE reservations SET reservation_date = ?, reservation_time = ? WHERE id = ?";

// Null empties the four columns that may hold NULL; for the other six it means "leave it".
// The array form needs all ten members.
struct UpdateReservationDto {
  http::Patch<std::string> client_name;
  http::Patch<std::string> client_phone;
  http::Patch<std::string> reservation_date;
  http::Patch<std::string> reservation_time;
  http::Patch<std::int64_t> guest_count;
  http::Patch<std::string> notes;
  http::Patch<std::int64_t> estimated_duration_minutes;
  http::Patch<double> deposit_amount;
  http::Patch<bool> deposit_paid;
  http::Patch<std::string> deposit_method;

  // Only the texts are bounded here, while the body is decoded; the numbers get their limits in
  // check_update.
  static constexpr auto record =
      http::record(
          "UpdateReservationDto",
          http::member("client_name", &UpdateReservationDto::client_name)
              .at_most(kMaxShortText, "nom du client")
              .updating_stored(),
          http::member("client_phone", &UpdateReservationDto::client_phone)
              .at_most(kMaxPhoneText, "telephone")
              .updating_stored(),
          http::member("reservation_date", &UpdateReservationDto::reservation_date).at_most(kMaxSlotText, "date"),
          http::member("reservation_time", &UpdateReservationDto::reservation_time).at_most(kMaxSlotText, "heure"),
          http::member("guest_count", &UpdateReservationDto::guest_count),
          http::member("notes", &UpdateReservationDto::notes).at_most(kMaxNotesText).updating_stored(),
          http::member("estimated_duration_minutes", &UpdateReservationDto::estimated_duration_minutes),
          http::member("deposit_amount", &UpdateReservationDto::deposit_amount),
          http::member("deposit_paid", &UpdateReservationDto::deposit_paid),
          http::member("deposit_method", &UpdateReservationDto::deposit_method)
              .at_most(kMaxMethodText, "mode de l'acompte"))
          .updating("reservations");

  // Seating turns these into a payment of the bill.
  bool touches_deposit() const { return deposit_amount.present || deposit_paid.present || deposit_method.present; }
};

// Both columns of the slot are written together, so these are plain strings and not Patches: there
// is no null or absent form meaning "leave it".
struct ReportDto {
  std::string reservation_date;
  std::string reservation_time;

  static constexpr auto record = http::record(
      "ReportDto", http::member("reservation_date", &ReportDto::reservation_date).at_most(kMaxSlotText, "date"),
      http::member("reservation_time", &ReportDto::reservation_time).at_most(kMaxSlotText, "heure"));
};

// The bounds are symmetric, so the sign passes: a guest_count of -4 is accepted and 1001 refused,
// and a duration may go up to 1440 minutes either way.
void check_update(const UpdateReservationDto& dto) {
  check_range("nombre de couverts", dto.guest_count, -kMaxGuestCount, kMaxGuestCount);
  check_range("duree estimee", dto.estimated_duration_minutes, -kMaxDurationMinutes, kMaxDurationMinutes);
  // An absent amount and a null one both have no value, so only a number that was sent is
  // dereferenced and checked.
  if (dto.deposit_amount.value) bounds::checked_amount(*dto.deposit_amount.value);
}

// One statement per field, in this order (the method before the flag). A column that cannot
// hold NULL is given the value alone, so null leaves it; the others are given the field, so
// null clears them.
void write_fields(db::Database& db, const std::string& id, const UpdateReservationDto& dto) {
  // With client_name and notes both sent as null, the name stays as stored and the notes become
  // NULL: the first passes .value, which is empty, the second passes the whole Patch, which still
  // knows it was present.
  db::ColumnUpdates()
      .given("client_name", dto.client_name.value)
      .given("client_phone", dto.client_phone)
      .given("reservation_date", dto.reservation_date.value)
      .given("reservation_time", dto.reservation_time.value)
      .given("guest_count", dto.guest_count.value)
      .given("notes", dto.notes)
      .given("estimated_duration_minutes", dto.estimated_duration_minutes)
      .given("deposit_amount", dto.deposit_amount.value)
      .given("deposit_method", dto.deposit_method)
      .given("deposit_paid", dto.deposit_paid.value)
      .run(db, "reservations", "id", id);
}

// Registered without a body wrapper, so it calls the guard itself, and does so before taking a
// connection from the pool. An unknown id ends as the 404 of load_reservation.
http::Response get_reservation(const AppState& state, http::Request& request) {
  require_admin_gerant_or_chef_service(state, request);
  auto connection = state.pool->acquire();
  return record_reply(load_reservation(connection.db(), std::string(request.param("id"))));
}

// The fields and updated_at in one write: a failing statement leaves the row as it was.
http::Response update_reservation(const AppState& state, http::Request& request, UpdateReservationDto dto,
                                  const auth::Claims& caller) {
  // Both checks come before the write is opened, so a refused patch has not touched the row.
  check_update(dto);
  // Presence decides, not the value: a deposit_amount sent as null changes no column but still
  // needs the right.
  if (dto.touches_deposit()) check_deposit_right(state, caller);
  const std::string id(request.param("id"));
  const auto updated = db::write(*state.pool, [&](db::Database& db) {
    write_fields(db, id, dto);
    // Must come before the load below, or the reply would carry the old updated_at.
    db::exec(db, kTouchReservationDetails, now_rfc3339(*state.clock), id);
    // Also the test that the id exists: for an unknown one the updates match no row and raise
    // nothing, and it is this load that throws the 404.
    return load_reservation(db, id);
  });
  return record_reply(updated);
}

// The new slot is written with the move to reportee, so a refused move keeps the old one.
http::Response report_reservation(const AppState& state, http::Request& request, ReportDto dto,
                                  const auth::Claims& caller) {
  const std::string id(request.param("id"));
  // The lambda runs only once the move is allowed, which means from en_attente or confirmee. A
  // reservation already at reportee is refused with a 400 and keeps its slot; it has to be
  // confirmed before it can be postponed again. The captures by reference hold because the lambda
  // is called before set_reservation_status returns.
  return record_reply(set_reservation_status(state, caller, id, reservation_status::kPostponed, [&](db::Database& db) {
    db::exec(db, kReschedule, dto.reservation_date, dto.reservation_time, id);
  }));
}

}  // namespace

void register_reservation_detail_routes(Routes& routes) {
  routes.get("/api/reservations/:id", get_reservation);
  // The guard is handed to with_body here, and the handler receives the caller's claims as its
  // last argument.
  routes.patch("/api/reservations/:id",
               with_body<UpdateReservationDto>(require_admin_gerant_or_chef_service, update_reservation));
  routes.post("/api/reservations/:id/report",
              with_body<ReportDto>(require_admin_gerant_or_chef_service, report_reservation));
}

}  // namespace zel::api
