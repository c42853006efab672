/*
 * Marks one line of an order ready and, when it was the last open one, moves the whole order to
 * ready. write_line_ready makes the checks and writes, and returns an Outcome; announce_outcome
 * turns that into events and the order to return, on the same transaction. An empty list of moves
 * is the signal between the two that other lines are still open.
 */
#include "orders/line_ready.hpp"

#include <cstdint>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "activity/activity.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "events/announcer.hpp"
#include "orders/load.hpp"
#include "orders/order_error.hpp"
#include "orders/status_change.hpp"

namespace zel::orders {
namespace {

constexpr const char* kLineReadyLine = "SELECT order_id, status, name_snapshot FROM order_items WHERE id = ?";
constexpr const char* kMarkReady = "UPDATE order_items SET status = 'ready' WHERE id = ?";
// The three statuses left out are the ones is_done accepts; the two lists have to stay the same,
// or a line could be refused as done yet still hold the order back.
constexpr const char* kOpenLines =
    "SELECT COUNT(*) FROM order_items WHERE order_id = ? AND status NOT IN ('ready', 'served', 'cancelled')";

struct Line {
  std::string order_id;
  std::string status;
  std::string name_snapshot;
};

bool is_done(const std::string& line_status) {
  return line_status == "ready" || line_status == "served" || line_status == "cancelled";
}

// What the write leaves to announce: the order's moves, or the line alone.
struct Outcome {
  std::string order_id;
  std::optional<std::string> table_id;
  // Open lines left after this one was marked; 0 whenever there are moves.
  std::int64_t remaining = 0;
  // One entry from preparing, two from kitchen_accepted, in the order they were made.
  std::vector<StatusChange> moves;
};

// The caller gives only the line's id, so the line is read first to learn its order. All refusals
// come before the first update.
Outcome write_line_ready(db::Write& write, const Clock& clock, const std::string& item_id, const std::string& user_id) {
  auto& db = write.db();
  const auto line = db::query_optional(
      db, kLineReadyLine,
      [](const db::Row& row) {
        return Line{row.get<std::string>("order_id"), row.get<std::string>("status"),
                    row.get<std::string>("name_snapshot")};
      },
      item_id);
  if (!line) throw OrderError::not_found();
  const auto order = load_order(db, line->order_id);
  const auto status = parse_status(order.status);
  if (!status) throw OrderError::invalid(unknown_status_message(order.status));
  if (*status != OrderStatus::KitchenAccepted && *status != OrderStatus::Preparing) {
    throw OrderError::invalid("la commande doit etre acceptee ou en preparation pour marquer une ligne prete");
  }
  if (is_done(line->status)) throw OrderError::invalid("cette ligne est deja au-dela de 'prete'");

  // Has to run before kOpenLines counts, since this line must no longer be open: with two open
  // lines the count then gives 1, with one it gives 0.
  db::exec(db, kMarkReady, item_id);
  Outcome outcome{.order_id = order.id,
                  .table_id = order.table_id,
                  .remaining = db::query_scalar<std::int64_t>(db, kOpenLines, order.id),
                  .moves = {}};
  // The order's status is untouched here, so this activity row is written directly instead of
  // through change_order_status.
  if (outcome.remaining > 0) {
    activity::log_activity(write, clock,
                           {.user_id = user_id,
                            .action = "order.item_ready",
                            .module = "cuisine",
                            .detail = fmt::format("{} ({})", line->name_snapshot, order.order_number)});
    return outcome;
  }
  // The graph has no move from kitchen_accepted to ready: the order takes the two steps the
  // kitchen would have taken, each with its own history and activity rows.
  auto step = [&](OrderStatus target) {
    outcome.moves.push_back(
        change_order_status(write, clock, {.order_id = order.id, .target = target, .user_id = user_id}));
  };
  if (*status == OrderStatus::KitchenAccepted) step(OrderStatus::Preparing);
  // Reached from either accepted status, as the order is in preparing by now.
  step(OrderStatus::Ready);
  return outcome;
}

// Every move is announced with the order as the last one left it.
OrderWithItems announce_outcome(db::Database& db, events::Announcer& announce, const std::string& item_id,
                                const Outcome& outcome) {
  if (outcome.moves.empty()) {
    announce.publish({"order.partially_ready",
                      outcome.table_id,
                      {{"item_id", item_id}, {"order_id", outcome.order_id}, {"remaining", outcome.remaining}}});
    return load_order_with_items(db, outcome.order_id);
  }
  OrderWithItems order;
  // There is at least one move here, so `order` is filled; the value returned is the one from the
  // final move.
  for (const auto& move : outcome.moves) order = announce_status_change(db, announce, move);
  return order;
}

}  // namespace

// The error conversion wraps db::write itself, so a failure to begin or commit becomes an
// OrderError as well as one from a statement.
OrderWithItems mark_item_ready(const events::Env& env, const std::string& item_id, const std::string& user_id) {
  return db_failures_as_order_errors([&] {
    return db::write(env.pool, [&](db::Write& w) {
      const auto outcome = write_line_ready(w, env.clock, item_id, user_id);
      events::Announcer announce(w, env.sink);
      return announce_outcome(w.db(), announce, item_id, outcome);
    });
  });
}

}  // namespace zel::orders
