/*
 * Moves an open order to another table in one write. The check loads the order and refuses the
 * move when a rule fails; the write step then updates the order and both tables, logs the
 * activity, reloads the order and publishes the events. The order as it was before the move stays
 * at hand throughout, since it alone still names the table being left.
 */
#include "orders/transfer.hpp"

#include <fmt/format.h>

#include "activity/activity.hpp"
#include "db/statement.hpp"
#include "events/announcer.hpp"
#include "orders/announce.hpp"
#include "orders/load.hpp"
#include "orders/order_checks.hpp"
#include "orders/table_orders.hpp"
#include "tables/table.hpp"

namespace zel::orders {
namespace {

constexpr const char* kMoveOrder = "UPDATE orders SET table_id = ?, updated_at = ? WHERE id = ?";

}  // namespace

OrderWithItems transfer_order_table(const events::Env& env, const std::string& order_id, const std::string& table_id,
                                    const std::string& user_id) {
  const auto check = [&](db::Database& db) {
    auto order = load_order(db, order_id);
    require_open(order, "commande deja cloturee");
    // An order without a table passes this test, because an empty optional equals no id; that is
    // how an order gets placed on a table.
    if (order.table_id == table_id) throw OrderError::invalid("la commande est deja sur cette table");
    // Tested after the same-table case, since on its own table the order would count itself and
    // give this message instead.
    if (open_order_count(db, table_id) > 0)
      throw OrderError::invalid("la table de destination a deja une commande active");
    return order;
  };
  return check_then_write(env.pool, check, [&](db::Write& w, const Order& order) {
    auto& db = w.db();
    const auto now = now_rfc3339(env.clock);
    db::exec(db, kMoveOrder, table_id, now, order_id);
    tables::set_table_status(db, table_id, "commande_en_cours", tables::Opening::Started, now);
    // Freed only when empty: "libre" would have staff seat new guests at a table still eating.
    const auto& previous = order.table_id;
    tables::PartyEnd party_end;
    // The count must follow kMoveOrder: before it, the moved order would still count at the table
    // it leaves, which would then never be freed.
    if (previous && open_order_count(db, *previous) == 0) {
      tables::set_table_status(db, *previous, "libre", tables::Opening::Cleared);
      party_end = tables::close_open_services(db, *previous, now);
    }
    activity::log_activity(w, env.clock,
                           {.user_id = user_id,
                            .action = "order.transferred",
                            .module = "orders",
                            .detail = fmt::format("{} -> table {}", order.order_number, table_id)});

    // Read after the update, so the event and the reply both carry the new table.
    auto moved = load_order_with_items(db, order_id);
    events::Announcer announce(w, env.sink);
    announce_order_updated(announce, moved);
    if (previous) announce.publish({"table.updated", previous, {{"table_id", *previous}}});
    announce.publish({"table.updated", table_id, {{"table_id", table_id}}});
    // When other open orders kept the old table busy, party_end is still its default here, as no
    // service was closed.
    if (previous) announce_service_closed(announce, *previous, party_end);
    end_guest_sessions(announce, party_end);
    return moved;
  });
}

}  // namespace zel::orders
