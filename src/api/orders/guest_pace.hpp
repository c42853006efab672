#pragma once
// How fast table guests may order. A guest needs nothing but the table's QR code, so each
// guest session and each guest address places a few orders a minute, and a table holds a
// bounded number of lines that the kitchen has not taken yet: no phone can fill the disk, nor
// the public boards that show those lines. Kiosks carry tokens and are left to their own rules.

#include <cstddef>
#include <string>

#include "auth/authenticate.hpp"
#include "db/database.hpp"
#include "http/message.hpp"
#include "state/app_state.hpp"

namespace zel::api {

// Lines of a table's orders that the kitchen has not accepted, guests' and staff's alike.
inline constexpr std::size_t kMaxGuestWaitingLines = 100;

// A guest's order or added line: 429 kTooManyTries past the pace of the guest's session or
// address; otherwise the order is counted.
void pace_guest_order(const AppState& state, const http::Request& request, const auth::GuestSession& guest);

// 429 when the table's waiting lines, read on `db`, would pass kMaxGuestWaitingLines with
// `new_lines` more. Run it on the guest's write transaction: counted anywhere else, parallel
// orders each find room and pass the bound together. Throws db::DbError when the count fails.
void check_waiting_lines(db::Database& db, const std::string& table_id, std::size_t new_lines);

}  // namespace zel::api
