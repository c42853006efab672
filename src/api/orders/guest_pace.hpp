#pragma once
// How much table guests may order. A guest needs nothing but the table's QR code, so what a
// table's guests make the server store and announce comes out of the table's budget, whichever
// phone and address they use, and a table holds a bounded number of lines that the kitchen has
// not taken yet: no phone can fill the disk, the staff's screens, nor the public boards that
// show those lines. Staff are not paced; kiosks carry tokens and are left to their own rules.

#include <cstddef>
#include <optional>
#include <string>

#include "auth/authenticate.hpp"
#include "db/database.hpp"
#include "http/message.hpp"
#include "state/app_state.hpp"
#include "tables/guest_budget.hpp"

namespace zel::api {

// Lines of a table's orders that the kitchen has not accepted, guests' and staff's alike.
inline constexpr std::size_t kMaxGuestWaitingLines = 100;

// The refusal of a table past its budget, with status 429.
inline constexpr const char* kTableMustWait =
    "cette table a beaucoup commande en peu de temps, patientez quelques minutes avant de recommencer";

// A guest write's share of its table's budget, taken before the write runs: 429 kTableMustWait
// when the table has no room for it. Its guess is the request's bytes, and for a change of a
// stored order the texts of that order too, which its reply and announcement repeat. The bytes
// of the reply, which is the order as stored and announced, are charged by paid(); a write that
// refuses or answers a stored request again drops it unpaid and costs nothing. For a staff caller
// it holds nothing and reads nothing.
class GuestSpend {
 public:
  // A new order.
  GuestSpend(const AppState& state, const http::Request& request, const auth::GuestSession& guest);
  // A change of the stored order `order_id`. Throws db::DbError when its texts cannot be read.
  GuestSpend(const AppState& state, const http::Request& request, const auth::StaffOrGuest& caller,
             const std::string& order_id);

  http::Response paid(http::Response reply);

 private:
  std::shared_ptr<const Clock> clock_;
  std::optional<tables::GuestBudget::Charge> charge_;
};

// 429 when the table's waiting lines, read on `db`, would pass kMaxGuestWaitingLines with
// `new_lines` more. Run it on the guest's write transaction: counted anywhere else, parallel
// orders each find room and pass the bound together. Throws db::DbError when the count fails.
void check_waiting_lines(db::Database& db, const std::string& table_id, std::size_t new_lines);

}  // namespace zel::api
