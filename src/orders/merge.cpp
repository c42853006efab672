/*
 * Folds one order into another by moving its lines, adding its amounts and cancelling it, then
 * frees its table if the target sits elsewhere. The check loads both orders and refuses the pair
 * before anything is written; the write works from that Pair, whose values are those from before
 * the merge. Events are published last, from the target as it has been reloaded.
 */
#include "orders/merge.hpp"

#include <fmt/format.h>

#include "activity/activity.hpp"
#include "common/ids.hpp"
#include "db/statement.hpp"
#include "events/announcer.hpp"
#include "orders/announce.hpp"
#include "orders/line_checks.hpp"
#include "orders/load.hpp"
#include "orders/order_checks.hpp"
#include "orders/table_orders.hpp"
#include "orders/totals.hpp"
#include "tables/table.hpp"

namespace zel::orders {
namespace {

constexpr const char* kClosed = "une des commandes est deja cloturee";
constexpr const char* kMoveLines = "UPDATE order_items SET order_id = ? WHERE order_id = ?";
constexpr const char* kAddAmounts =
    "UPDATE orders SET subtotal = subtotal + ?, discount_total = discount_total + ?, updated_at = ? WHERE id = ?";
constexpr const char* kCancel =
    "UPDATE orders SET status = 'cancelled', cancelled_reason = ?, updated_at = ? WHERE id = ?";
constexpr const char* kMergeHistory =
    "INSERT INTO order_status_history (id, order_id, from_status, to_status, changed_by_user_id, reason, created_at)\n"
    "         VALUES (?, ?, ?, 'cancelled', ?, ?, ?)";

// Both orders as the check read them; the write relies on these values staying as they were before
// its updates.
struct Pair {
  Order target;
  Order source;
};

}  // namespace

OrderWithItems merge_orders(const events::Env& env, const std::string& target_id, const std::string& source_id,
                            const std::string& user_id) {
  if (target_id == source_id) throw OrderError::invalid("impossible de fusionner une commande avec elle-meme");
  const auto check = [&](db::Database& db) {
    // Braces evaluate from left to right, so when both ids are unknown the target's is the one
    // reported.
    Pair pair{load_order(db, target_id), load_order(db, source_id)};
    require_open(pair.target, kClosed);
    require_open(pair.source, kClosed);
    // Its money would stay on a cancelled order and be asked for again on the target.
    if (has_valid_payments(db, source_id)) {
      throw OrderError::invalid("impossible de fusionner une commande qui a deja des paiements");
    }
    // The sum is what the target would hold: 300 and 201 lines make 501, which is refused.
    check_order_line_count(stored_line_count(db, target_id) + stored_line_count(db, source_id));
    return pair;
  };
  return check_then_write(env.pool, check, [&](db::Write& w, const Pair& pair) {
    auto& db = w.db();
    const auto& [target, source] = pair;
    const auto now = now_rfc3339(env.clock);
    const auto reason = "Fusionnee avec " + target.order_number;
    db::exec(db, kMoveLines, target_id, source_id);
    // Amounts are added, not recounted from the lines: a target at 40 and a source at 25 give a
    // subtotal of 65. The totals are recomputed only afterwards, since they depend on these
    // columns.
    db::exec(db, kAddAmounts, source.subtotal, source.discount_total, now, target_id);
    recompute_order_totals(db, target_id);
    db::exec(db, kCancel, reason, now, source_id);
    // source.status is still the status before the cancellation, which is what from_status has to
    // record.
    db::exec(db, kMergeHistory, new_id(), source_id, source.status, user_id, reason, now);
    tables::PartyEnd party_end;
    // When both orders share a table the party is still there under the target, so its status and
    // services are left alone.
    if (source.table_id && source.table_id != target.table_id) {
      tables::set_table_status(db, *source.table_id, "a_nettoyer");
      // Counted after the source is cancelled, so that it does not count as open itself. Services
      // are closed only when no other open order remains on the table; otherwise party_end keeps
      // its default value.
      if (open_order_count(db, *source.table_id) == 0) {
        party_end = tables::close_open_services(db, *source.table_id, now);
      }
    }
    activity::log_activity(w, env.clock,
                           {.user_id = user_id,
                            .action = "order.merged",
                            .module = "orders",
                            .detail = fmt::format("{} <- {}", target.order_number, source.order_number)});

    // `target` predates the updates, so the order is read again to return and announce the moved
    // lines and new totals.
    auto merged = load_order_with_items(db, target_id);
    events::Announcer announce(w, env.sink);
    announce_order_updated(announce, merged);
    announce.publish({"order.cancelled", source.table_id, {{"id", source_id}}});
    if (source.table_id) announce_service_closed(announce, *source.table_id, party_end);
    end_guest_sessions(announce, party_end);
    return merged;
  });
}

}  // namespace zel::orders
