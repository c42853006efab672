/*
 * Moves an order to another status and carries the effects along: history, line statuses,
 * portions, the table, its open services and the activity log. write_change makes the checks and
 * then the writes, and returns a StatusChange that announce_status_change turns into events. One
 * change_order_status overload works in the caller's write and publishes nothing; the other opens
 * its own write and announces as well.
 */
#include "orders/status_change.hpp"

#include <fmt/format.h>

#include "activity/activity.hpp"
#include "common/api_error.hpp"
#include "common/ids.hpp"
#include "common/or_null.hpp"
#include "common/text.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "menu/portions.hpp"
#include "orders/announce.hpp"
#include "orders/load.hpp"
#include "orders/order_checks.hpp"
#include "orders/order_error.hpp"
#include "orders/status.hpp"
#include "orders/stock.hpp"
#include "tables/service.hpp"
#include "tables/table.hpp"

namespace zel::orders {
namespace {

using S = OrderStatus;

// cancelled_reason is written on each change, with null for a target other than cancelled.
constexpr const char* kUpdateOrder = "UPDATE orders SET status = ?, updated_at = ?, cancelled_reason = ? WHERE id = ?";
constexpr const char* kStatusChangeHistory =
    "INSERT INTO order_status_history (id, order_id, from_status, to_status, changed_by_user_id, reason, created_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kLineStatus = "UPDATE order_items SET status = ? WHERE order_id = ?";
// A line gives back what it took where that is recorded, else its quantity: quantity 3 with
// portions_taken 2 returns 2, and with a null portions_taken it returns 3.
constexpr const char* kLinePortions =
    "SELECT menu_item_id, COALESCE(portions_taken, quantity) AS quantity FROM order_items WHERE order_id = ?";
constexpr const char* kOtherOpenOrders =
    "SELECT COUNT(*) FROM orders WHERE table_id = ? AND status NOT IN " ZEL_ORDER_CLOSED_STATUSES " AND id != ?";

// The status every line takes; none where the lines keep theirs.
const char* line_status(S target) {
  switch (target) {
    case S::Preparing:
      return "preparing";
    case S::Ready:
      return "ready";
    case S::Served:
      return "served";
    case S::Cancelled:
      return "cancelled";
    // Sent, bill_requested and paid come here: the lines stay as they were.
    default:
      return nullptr;
  }
}

// The status the order's table takes; none where it keeps its own.
const char* table_status(S target) {
  switch (target) {
    case S::KitchenAccepted:
    case S::Preparing:
      return "en_preparation";
    case S::Ready:
      return "prete_a_servir";
    case S::BillRequested:
      return "addition_demandee";
    case S::Paid:
    case S::Cancelled:
      return "a_nettoyer";
    // Sent and served leave the table's status alone.
    default:
      return nullptr;
  }
}

const char* event_name(S target) {
  switch (target) {
    case S::KitchenAccepted:
      return "order.accepted";
    case S::Preparing:
      return "order.started";
    case S::Ready:
      return "order.ready";
    case S::Served:
      return "order.served";
    case S::BillRequested:
      return "bill.requested";
    case S::Cancelled:
      return "order.cancelled";
    // Sent and paid have no event name of their own.
    default:
      return "order.updated";
  }
}

bool ends_the_order(S target) { return target == S::Paid || target == S::Cancelled; }

// Portions come back only while the kitchen has not started on them.
void give_portions_back(db::Database& db, const std::string& order_id) {
  struct Portions {
    std::optional<std::string> dish;
    std::int64_t quantity;
  };
  const auto lines = db::query_all(
      db, kLinePortions,
      [](const db::Row& row) {
        return Portions{row.get<std::optional<std::string>>("menu_item_id"), row.get<std::int64_t>("quantity")};
      },
      order_id);
  for (const auto& line : lines) {
    // A line without a menu item has no stock to return to.
    if (line.dish) menu::restore_quantity(db, *line.dish, line.quantity);
  }
}

// The checks all stand before the first write, so a refusal leaves nothing behind even in a
// transaction the caller goes on with. Their order decides which refusal is seen: cancelling a
// paid order without the right gives forbidden, with it an invalid transition.
StatusChange write_change(db::Write& write, const Clock& clock, const StatusChangeRequest& request) {
  auto& db = write.db();
  const auto order = load_order(db, request.order_id);
  const auto current = parse_status(order.status);
  if (!current) throw OrderError::invalid(unknown_status_message(order.status));
  const auto target = request.target;
  // Judged again on the stored status: the kitchen may have accepted the order since the route's check.
  if (target == S::Cancelled && !request.may_cancel_accepted && *current != S::Draft && *current != S::Sent) {
    // An ApiError, not an OrderError: callers of either overload have to expect both.
    throw ApiError::forbidden();
  }
  if (!can_transition(*current, target)) throw OrderError::invalid_transition(*current, target);
  // A reason made only of white space counts as none.
  if (target == S::Cancelled && (!request.reason || trim_white_space(*request.reason).empty())) {
    throw OrderError::invalid("une raison est requise pour annuler");
  }
  // Its payments would stay counted in the drawer for an order that no longer exists.
  if (target == S::Cancelled && has_valid_payments(db, order.id)) {
    throw OrderError::invalid("annulez d'abord les paiements de cette commande");
  }

  const auto now = now_rfc3339(clock);
  const std::string to(status_text(target));
  // A reason given with another target is not lost: it still goes to the history and the activity
  // log.
  db::exec(db, kUpdateOrder, to, now, target == S::Cancelled ? request.reason : std::nullopt, order.id);
  // `order` was loaded before the update, so order.status is still the status being left.
  db::exec(db, kStatusChangeHistory, new_id(), order.id, order.status, to, request.user_id, request.reason, now);
  // Judged on the status before the change. An accepted order still returns its portions, while
  // one at preparing or later keeps them used.
  if (target == S::Cancelled && (*current == S::Draft || *current == S::Sent || *current == S::KitchenAccepted)) {
    give_portions_back(db, order.id);
  }
  if (const char* status = line_status(target)) db::exec(db, kLineStatus, status, order.id);

  StatusChange change{.order_id = order.id, .target = target};
  if (order.table_id) {
    if (const char* status = table_status(target)) tables::set_table_status(db, *order.table_id, status);
    // The table may still have another open order: its service stays open then, whatever its status.
    if (ends_the_order(target) &&
        db::query_scalar<std::int64_t>(db, kOtherOpenOrders, *order.table_id, order.id) == 0) {
      // Kept in the result because the announcement needs it, both for the closed service and for
      // ending the guest sessions.
      change.party_end = tables::close_open_services(db, *order.table_id, now_rfc3339(clock));
    }
  }
  activity::log_activity(write, clock,
                         {.user_id = request.user_id,
                          .action = fmt::format("order.{}", to),
                          .module = "orders",
                          .detail = request.reason,
                          .device = {}});
  return change;
}

}  // namespace

// Nothing is announced here: the caller passes the result to announce_status_change once its own
// writes are done.
StatusChange change_order_status(db::Write& write, const Clock& clock, const StatusChangeRequest& request) {
  return db_failures_as_order_errors([&] { return write_change(write, clock, request); });
}

OrderWithItems change_order_status(const events::Env& env, const StatusChangeRequest& request,
                                   const std::vector<events::Event>& followed_by) {
  // Wrapped around db::write as a whole, so a failure to open or commit the transaction becomes an
  // OrderError too, not just one from the statements inside.
  return db_failures_as_order_errors([&] {
    return db::write(env.pool, [&](db::Write& w) {
      const auto change = write_change(w, env.clock, request);
      events::Announcer announce(w, env.sink);
      return announce_status_change(w.db(), announce, change, followed_by);
    });
  });
}

OrderWithItems announce_status_change(db::Database& db, events::Announcer& announce, const StatusChange& change,
                                      const std::vector<events::Event>& followed_by) {
  // Loaded after the writes, so the events and the reply show the new status and line statuses.
  auto order = load_order_with_items(db, change.order_id);
  const auto& table_id = order.order.table_id;
  announce.publish({event_name(change.target), table_id, to_value(order)});
  // A bill request sends two events: "bill.requested" with the full order, then "payment.required"
  // with just its id, table and total.
  if (change.target == S::BillRequested) {
    announce.publish({"payment.required",
                      table_id,
                      {{"order_id", order.order.id}, {"table_id", or_null(table_id)}, {"total", order.order.total}}});
  }
  // An order without a table skips the table events, but the caller's events and the guest
  // sessions below are still handled.
  if (table_id) {
    const nlohmann::json table = {{"table_id", *table_id}};
    announce.publish({"table.updated", table_id, table});
    if (ends_the_order(change.target)) announce.publish({"table.to_clean", table_id, table});
    announce_service_closed(announce, *table_id, change.party_end);
  }
  // The caller's events come after those of the order and its table, and the guest sessions are
  // ended last.
  for (const auto& event : followed_by) announce.publish(event);
  end_guest_sessions(announce, change.party_end);
  return order;
}

}  // namespace zel::orders
