/*
 * Creates a reservation from a request and replies with the row as stored. The guard's claims
 * reach the handler as the caller, whose id goes into both the row and its history. Name, ranges
 * and amount are checked before the write begins; the insert, the first history entry, the
 * read-back and the announcement then happen inside that one write, in this order.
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
#include "common/ids.hpp"
#include "common/text.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "events/announcer.hpp"

namespace zel::api {
namespace {

// Used both as the member's initial value and as the record's default, so the two agree.
constexpr std::int64_t kDefaultGuestCount = 2;

// Fourteen parameters fill seventeen columns: the status and the two deposit flags are literals.
// The parameter after zone_id is therefore notes, not status, and the arguments must keep that
// order.
constexpr const char* kInsertReservation =
    "INSERT INTO reservations (id, client_name, client_phone, reservation_date, reservation_time, guest_count, "
    "table_id, zone_id, status, notes, estimated_duration_minutes, deposit_amount, deposit_paid, deposit_refunded, "
    "created_by_user_id, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'en_attente', ?, ?, ?, 0, 0, ?, ?, ?)";

// The array form needs the first four members; from the fifth on they may be left off.
struct CreateReservationDto {
  std::string client_name;
  // May be null, yet has no or_default, because the required date and time follow it in the array
  // form.
  std::optional<std::string> client_phone;
  std::string reservation_date;
  std::string reservation_time;
  std::int64_t guest_count = kDefaultGuestCount;
  std::optional<std::string> table_id;
  std::optional<std::string> zone_id;
  std::optional<std::string> notes;
  std::optional<std::int64_t> estimated_duration_minutes;
  double deposit_amount = 0;

  static constexpr auto record = http::record(
      "CreateReservationDto",
      http::member("client_name", &CreateReservationDto::client_name).at_most(kMaxShortText, "nom du client"),
      http::member("client_phone", &CreateReservationDto::client_phone).at_most(kMaxPhoneText, "telephone"),
      http::member("reservation_date", &CreateReservationDto::reservation_date).at_most(kMaxSlotText, "date"),
      http::member("reservation_time", &CreateReservationDto::reservation_time).at_most(kMaxSlotText, "heure"),
      http::member("guest_count", &CreateReservationDto::guest_count).or_default(kDefaultGuestCount),
      http::member("table_id", &CreateReservationDto::table_id).at_most(kMaxIdText).or_default(),
      http::member("zone_id", &CreateReservationDto::zone_id).at_most(kMaxIdText).or_default(),
      http::member("notes", &CreateReservationDto::notes).at_most(kMaxNotesText).or_default(),
      http::member("estimated_duration_minutes", &CreateReservationDto::estimated_duration_minutes).or_default(),
      http::member("deposit_amount", &CreateReservationDto::deposit_amount).or_default(0.0));
};

// The trimmed name, then every other limit; nothing is checked against other rows.
std::string checked_name(const CreateReservationDto& dto) {
  auto name = trim_white_space(dto.client_name);
  if (name.empty()) throw ApiError::bad_request("le nom du client est requis");
  check_range("nombre de couverts", dto.guest_count, -kMaxGuestCount, kMaxGuestCount);
  // An absent duration passes, as the optional overload checks only a value that is present.
  check_range("duree estimee", dto.estimated_duration_minutes, -kMaxDurationMinutes, kMaxDurationMinutes);
  bounds::checked_amount(dto.deposit_amount);
  return name;
}

http::Response create_reservation(const AppState& state, http::Request&, CreateReservationDto dto,
                                  const auth::Claims& caller) {
  const auto name = checked_name(dto);
  // Made before the insert, so the row, its history, the read-back and the event all use the same
  // id.
  const auto id = new_id();
  const auto stored = db::write(*state.pool, [&](db::Write& write) {
    auto& db = write.db();
    // Read once, so that created_at and updated_at are equal on a new row.
    const auto now = now_rfc3339(*state.clock);
    db::exec(db, kInsertReservation, id, name, dto.client_phone, dto.reservation_date, dto.reservation_time,
             dto.guest_count, dto.table_id, dto.zone_id, dto.notes, dto.estimated_duration_minutes, dto.deposit_amount,
             caller.sub, now, now);
    // No previous status exists, hence the nullopt. The status recorded here must stay the one the
    // insert writes as a literal.
    insert_reservation_history(db, *state.clock, id, std::nullopt, reservation_status::kPending, caller.sub);
    auto created = read_back_reservation(db, id);
    // Comes last, so an exception in any step above leaves the event unpublished.
    events::Announcer(write, *state.events).publish({"reservation.created", std::nullopt, {{"reservation_id", id}}});
    return created;
  });
  return record_reply(stored);
}

}  // namespace

void register_reservation_booking_routes(Routes& routes) {
  routes.post("/api/reservations",
              with_body<CreateReservationDto>(require_admin_gerant_or_chef_service, create_reservation));
}

}  // namespace zel::api
