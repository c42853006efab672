#pragma once
// The status machine of a reservation: which status may follow which, the history row of each
// status taken, and the one writer of a change of status.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "api/reservations/record.hpp"
#include "auth/claims.hpp"
#include "common/reservation_status_lists.hpp"
#include "db/database.hpp"
#include "state/app_state.hpp"

namespace zel::api {

// The statuses, as the column stores them; their SQL lists are common/reservation_status_lists.
namespace reservation_status {
inline constexpr const char* kPending = "en_attente";
inline constexpr const char* kConfirmed = "confirmee";
inline constexpr const char* kArrived = "arrivee";
inline constexpr const char* kSeated = "assise";
inline constexpr const char* kCompleted = "terminee";
inline constexpr const char* kCancelled = "annulee";
inline constexpr const char* kNoShow = "no_show";
inline constexpr const char* kPostponed = "reportee";
}  // namespace reservation_status

// Unlike the order engine's message, this one has a blank before the colon.
inline constexpr const char* kReservationTransitionMessage = "transition invalide : {} -> {}";

// Nothing when `to` may follow `from`; else 400 "transition invalide : {from} -> {to}".
// en_attente and assise are never targets here.
void check_reservation_transition(std::string_view from, std::string_view to);

// One history row; a failing insert is logged and dropped.
void insert_reservation_history(db::Database& db, const Clock& clock, const std::string& reservation_id,
                                const std::optional<std::string>& from_status, const std::string& to_status,
                                const std::optional<std::string>& changed_by_user_id);

// Runs inside the change, once the transition is allowed: the rows that go with it (a
// cancellation note, a new date and time).
using AlongWithStatus = std::function<void(db::Database&)>;

// In one write: reads the stored status, checks the move, runs `along`, writes
// status, updated_at and the history row; after the commit announces "reservation.{target}".
// 404 for an unknown id; a race's loser gets the refusal naming the status it lost to.
Reservation set_reservation_status(const AppState& state, const auth::Claims& caller, const std::string& id,
                                   const std::string& target, const AlongWithStatus& along = {});

}  // namespace zel::api
