#pragma once
// The one way an order changes status: the move is checked against the graph, then the order,
// its history, its lines, the menu's portions, the table and the table's service change in one
// write with the activity row; the screens hear of it once that write commits.

#include <optional>
#include <string>
#include <vector>

#include "db/write.hpp"
#include "events/announcer.hpp"
#include "events/env.hpp"
#include "orders/order.hpp"
#include "orders/status.hpp"
#include "tables/service.hpp"

namespace zel::orders {

struct StatusChangeRequest {
  std::string order_id;
  OrderStatus target = OrderStatus::Sent;
  std::optional<std::string> user_id{};  // the acting staff member; none for guests and automatic changes
  std::optional<std::string> reason{};   // required to cancel; stored untrimmed for any target
  bool may_cancel_accepted = true;       // false: cancelling past sent is ApiError 403
};

// A change written on a write, to be announced once that write has committed.
struct StatusChange {
  std::string order_id;
  OrderStatus target = OrderStatus::Sent;
  tables::PartyEnd party_end{};  // what ended at the table with its last open order
};

// Its own write, which announces the change, then `followed_by`; the order as stored. Throws OrderError:
// NotFound, Invalid (an unreadable stored status, a cancellation without a reason, then "annulez d'abord les paiements
// de cette commande" while it has a valid payment), InvalidTransition from the stored status, Db; ApiError 403 for a
// cancellation the caller may not make. Call it holding no transaction.
OrderWithItems change_order_status(const events::Env& env, const StatusChangeRequest& request,
                                   const std::vector<events::Event>& followed_by = {});

// The same change on the caller's write, the status read there so that two changes of one
// order never both pass the check. Nothing is announced: before its commit the caller hands the
// result to announce_status_change. Throws as above.
StatusChange change_order_status(db::Write& write, const Clock& clock, const StatusChangeRequest& request);

// Last in the change's write, through an announcer on it: the order read there,
// then its events, then `followed_by` (the caller's own events of the same change), and last the
// end of the guest sessions that ended with it. Throws OrderError (NotFound, Db) when it cannot
// be read, which fails the change.
OrderWithItems announce_status_change(db::Database& db, events::Announcer& announce, const StatusChange& change,
                                      const std::vector<events::Event>& followed_by = {});

}  // namespace zel::orders
