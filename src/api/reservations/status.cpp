/*
 * Moves a reservation from one status to another and keeps the history of it.
 * set_reservation_status does the whole change in one write, checking the pair against kMoves
 * before anything is stored. The history insert also serves seating, which sets assise with its
 * own statement.
 */
#include "api/reservations/status.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>

#include <fmt/format.h>

#include "common/api_error.hpp"
#include "common/ids.hpp"
#include "common/log.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "events/announcer.hpp"

namespace zel::api {
namespace {

namespace rs = reservation_status;

constexpr const char* kInsertHistory =
    "INSERT INTO reservation_status_history (id, reservation_id, from_status, to_status, changed_by_user_id, "
    "created_at) VALUES (?, ?, ?, ?, ?, ?)";
// Has no condition on the old status, so it relies on the transition check made earlier in the
// same write.
constexpr const char* kSetReservationStatus = "UPDATE reservations SET status = ?, updated_at = ? WHERE id = ?";

struct Move {
  std::string_view to;
  std::initializer_list<std::string_view> from;
};

// By target, the statuses it may be reached from.
const std::array<Move, 6> kMoves = {{
    {rs::kConfirmed, {rs::kPending, rs::kPostponed}},
    {rs::kArrived, {rs::kPending, rs::kConfirmed}},
    {rs::kNoShow, {rs::kPending, rs::kConfirmed}},
    {rs::kPostponed, {rs::kPending, rs::kConfirmed}},
    {rs::kCompleted, {rs::kSeated}},
    {rs::kCancelled, {rs::kPending, rs::kConfirmed, rs::kArrived, rs::kPostponed}},
}};

}  // namespace

// A target without an entry and a source not listed for it get the same refusal: assise to annulee
// gives "transition invalide : assise -> annulee". No status is listed as its own source, so
// repeating a move is refused as well.
void check_reservation_transition(std::string_view from, std::string_view to) {
  const auto move = std::find_if(kMoves.begin(), kMoves.end(), [&](const Move& m) { return m.to == to; });
  if (move != kMoves.end() && std::find(move->from.begin(), move->from.end(), from) != move->from.end()) return;
  throw ApiError::bad_request(fmt::format(kReservationTransitionMessage, from, to));
}

void insert_reservation_history(db::Database& db, const Clock& clock, const std::string& reservation_id,
                                const std::optional<std::string>& from_status, const std::string& to_status,
                                const std::optional<std::string>& changed_by_user_id) {
  // After a constraint violation the status change goes on without its history row; other database
  // errors are rethrown to the enclosing write.
  try {
    db::exec(db, kInsertHistory, new_id(), reservation_id, from_status, to_status, changed_by_user_id,
             now_rfc3339(clock));
  } catch (const db::DbError& e) {
    // SQLite undoes a refused row alone; any other failure may have ended the write.
    if (!e.is_constraint_violation()) throw;
    logger()->warn("historique de la reservation {} non ecrit: {}", reservation_id, e.what());
  }
}

Reservation set_reservation_status(const AppState& state, const auth::Claims& caller, const std::string& id,
                                   const std::string& target, const AlongWithStatus& along) {
  return db::write(*state.pool, [&](db::Write& write) {
    auto& db = write.db();
    const auto stored = load_reservation(db, id);
    check_reservation_transition(stored.status, target);
    // Runs after the check and before the status update, so what it throws stops the change.
    if (along) along(db);
    db::exec(db, kSetReservationStatus, target, now_rfc3339(*state.clock), id);
    // Uses the status loaded at the start, since the row already holds the new one.
    insert_reservation_history(db, *state.clock, id, stored.status, target, caller.sub);
    // Read after all the updates, so the result includes what `along` wrote, such as a new slot.
    auto changed = read_back_reservation(db, id);
    // The name ends with the stored status text, as in "reservation.confirmee", and the payload
    // carries only the id.
    events::Announcer(write, *state.events).publish({"reservation." + target, std::nullopt, {{"reservation_id", id}}});
    return changed;
  });
}

}  // namespace zel::api
