/*
 * Moves chosen lines of an order to a new one inside a single write. A check loads the order and
 * validates the selection, first on a pooled connection and then again in the write, and the
 * result of the second run drives the changes. The new order row goes in first, then the lines
 * move, then both subtotals are computed, and last the stored orders are read back for the reply
 * and the events.
 */
#include "orders/split.hpp"

#include <string_view>
#include <unordered_set>

#include <fmt/format.h>

#include "activity/activity.hpp"
#include "common/ids.hpp"
#include "db/statement.hpp"
#include "events/announcer.hpp"
#include "orders/announce.hpp"
#include "orders/line_amount.hpp"
#include "orders/line_checks.hpp"
#include "orders/load.hpp"
#include "orders/numbering.hpp"
#include "orders/order_checks.hpp"

namespace zel::orders {
namespace {

// The four amounts start at 0 because the order has no lines yet; set_subtotal_from_lines follows
// once they have moved.
constexpr const char* kInsertSplitOrder =
    "INSERT INTO orders (id, order_number, table_id, server_id, source, status, subtotal, discount_total, "
    "service_charge, total, created_at, updated_at, order_type, order_channel)\n"
    "         VALUES (?, ?, ?, ?, ?, ?, 0, 0, 0, 0, ?, ?, ?, ?)";
constexpr const char* kMoveLine = "UPDATE order_items SET order_id = ? WHERE id = ?";

struct Selection {
  Order order;
  std::vector<std::string> line_ids;  // each once, in the order first named
};

// The views in `seen` point into the strings of `ids`, which outlive the set.
std::vector<std::string> distinct(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  std::unordered_set<std::string_view> seen;
  for (const auto& id : ids) {
    if (seen.insert(id).second) out.push_back(id);
  }
  return out;
}

}  // namespace

OrderWithItems split_order(const events::Env& env, const std::string& order_id,
                           const std::vector<std::string>& line_ids, const std::string& user_id) {
  if (line_ids.empty()) throw OrderError::invalid("selectionnez au moins un article");
  const auto check = [&](db::Database& db) {
    Selection selection{load_order(db, order_id), distinct(line_ids)};
    require_open(selection.order, "commande deja cloturee");
    // What was paid belongs to the order as it was billed; split, the customer would pay twice.
    if (has_valid_payments(db, order_id)) {
      throw OrderError::invalid("impossible de separer une commande qui a deja des paiements");
    }
    // With each id distinct and proven to be a line of this order, equal counts below can only
    // mean that every line was chosen. For an order of lines a and b, the request a, b, a shrinks
    // to 2 and is refused; counted as 3 it would pass and empty the order.
    for (const auto& id : selection.line_ids) {
      if (!find_order_line(db, order_id, id)) throw OrderError::invalid("article introuvable dans cette commande");
    }
    // Lines, not amounts: a service charge on top would let every line go, and a discount
    // would refuse a fair split.
    if (selection.line_ids.size() == stored_line_count(db, order_id)) {
      throw OrderError::invalid("impossible de separer tous les articles : la commande d'origine resterait vide");
    }
    return selection;
  };
  return check_then_write(env.pool, check, [&](db::Write& w, const Selection& s) {
    auto& db = w.db();
    const auto& first = s.order;
    const auto now = now_rfc3339(env.clock);
    const auto id = new_id();
    // Taken inside the write, so a failed split gives the number back with the rest.
    const auto number = next_order_number(db, env.clock);
    db::exec(db, kInsertSplitOrder, id, number, first.table_id, first.server_id, first.source, first.status, now, now,
             first.order_type, first.order_channel);
    // kMoveLine matches on the line's id alone; that the line belongs to this order rests on the
    // check made in this same transaction.
    for (const auto& line_id : s.line_ids) db::exec(db, kMoveLine, id, line_id);
    set_subtotal_from_lines(db, order_id, now);
    set_subtotal_from_lines(db, id, now);
    activity::log_activity(w, env.clock,
                           {.user_id = user_id,
                            .action = "order.split",
                            .module = "orders",
                            .detail = fmt::format("{} -> {}", first.order_number, number)});

    // Read back after the subtotals, since the row inserted above held zeros.
    auto created = load_order_with_items(db, id);
    events::Announcer announce(w, env.sink);
    announce.publish({"order.created", created.order.table_id, to_value(created)});
    announce_order_updated(announce, load_order_with_items(db, order_id));
    return created;
  });
}

}  // namespace zel::orders
