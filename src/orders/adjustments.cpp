/*
 * Applies a small change to one order row and carries its consequences through the same write.
 * Each public function builds an activity entry and a lambda holding its UPDATE; adjust runs that
 * lambda, logs the entry, reloads the order, announces it and returns it. A lambda refuses by
 * throwing OrderError, which skips the steps after it.
 */
#include "orders/adjustments.hpp"

#include <fmt/format.h>

#include "activity/activity.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "events/announcer.hpp"
#include "orders/announce.hpp"
#include "orders/load.hpp"
#include "orders/order_error.hpp"

namespace zel::orders {
namespace {

// SQLite turns an integer sum that overflows into a REAL, which the order's row could no
// longer decode; such a sum changes nothing.
constexpr const char* kAddMinutes =
    "UPDATE orders SET extra_minutes = extra_minutes + ?1, updated_at = ?2 "
    "WHERE id = ?3 AND typeof(extra_minutes + ?1) = 'integer'";
constexpr const char* kOrderExists = "SELECT COUNT(*) FROM orders WHERE id = ?";
constexpr const char* kTogglePriority =
    "UPDATE orders SET priority = CASE WHEN priority = 0 THEN 1 ELSE 0 END WHERE id = ?";

// Runs `change`, the activity row and the order's announcement in one write.
template <class Change>
OrderWithItems adjust(const events::Env& env, const std::string& order_id, const activity::ActivityEntry& entry,
                      Change change) {
  return db_failures_as_order_errors([&] {
    return db::write(env.pool, [&](db::Write& w) {
      // Goes first, so a refusal is thrown before the activity row and the announcement exist.
      change(w.db());
      activity::log_activity(w, env.clock, entry);
      // Read after the change on the same connection, so the order announced and returned carries
      // the new value.
      auto order = load_order_with_items(w.db(), order_id);
      events::Announcer announce(w, env.sink);
      announce_order_updated(announce, order);
      return order;
    });
  });
}

}  // namespace

OrderWithItems add_extra_minutes(const events::Env& env, const std::string& order_id, std::int64_t minutes,
                                 const std::optional<std::string>& user_id) {
  const activity::ActivityEntry entry{
      .user_id = user_id, .action = "kitchen.add_time", .module = "kitchen", .detail = fmt::format("+{}min", minutes)};
  return adjust(env, order_id, entry, [&](db::Database& db) {
    if (db::exec(db, kAddMinutes, minutes, now_rfc3339(env.clock), order_id) > 0) return;
    // No row updated has two causes, told apart here: the id is unknown, or the typeof guard
    // refused the sum. With 9223372036854775807 stored, adding 1 gives a REAL: no row changes, the
    // count is 1, and the error is Invalid.
    if (db::query_scalar<std::int64_t>(db, kOrderExists, order_id) == 0) throw OrderError::not_found();
    throw OrderError::invalid("nombre de minutes invalide");
  });
}

OrderWithItems toggle_priority(const events::Env& env, const std::string& order_id,
                               const std::optional<std::string>& user_id) {
  const activity::ActivityEntry entry{.user_id = user_id, .action = "kitchen.toggle_priority", .module = "kitchen"};
  return adjust(env, order_id, entry, [&](db::Database& db) {
    // The id is the UPDATE's only condition, so no row changed means no such order.
    if (db::exec(db, kTogglePriority, order_id) == 0) throw OrderError::not_found();
  });
}

}  // namespace zel::orders
