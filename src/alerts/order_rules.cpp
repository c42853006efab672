/*
 * Checks three kinds of lateness: orders long in the kitchen, ready deliveries without a driver,
 * and deliveries long on the road. Each rule reads its candidates with their start times, fetches
 * the titles already open for its alert type, raises an alert for those past the limit, and ends
 * by passing resolve_all_but the titles that still hold. The title carries the order number and
 * ties one run to the next, so it must be built the same way every time.
 */
#include <set>

#include <fmt/format.h>

#include "alerts/rules.hpp"
#include "common/log.hpp"
#include "db/error.hpp"
#include "db/statement.hpp"
#include "orders/status.hpp"

namespace zel::alerts::rules {
namespace {

constexpr const char* kInKitchen =
    "SELECT order_number, created_at AS since FROM orders WHERE status IN " ZEL_ORDER_COOKING_STATUSES;
// Ready since its newest move to "ready", which later edits of the order do not shift.
constexpr const char* kWaitingForDriver =
    "SELECT o.order_number, COALESCE((SELECT h.created_at FROM order_status_history h WHERE h.order_id = o.id "
    "AND h.to_status = 'ready' ORDER BY h.created_at DESC LIMIT 1), o.updated_at) AS since "
    "FROM delivery_orders d JOIN orders o ON o.id = d.order_id "
    "WHERE o.order_type = 'delivery' AND o.status = 'ready' AND d.delivery_status = 'en_attente_livreur'";
// The time on the road counts from the delivery row's updated_at.
constexpr const char* kOut =
    "SELECT o.order_number, d.updated_at AS since FROM delivery_orders d JOIN orders o ON o.id = d.order_id "
    "WHERE d.delivery_status = 'sortie'";

// Each limit serves both the age test and the text of the message, so the two stay in agreement.
constexpr std::int64_t kDriverWaitMinutes = 10;
constexpr std::int64_t kOutMinutes = 40;

// The queries all name their time column `since`, which lets one reader serve the three rules.
struct Dated {
  std::string order_number;
  std::string since;
};

// The connection is local to this function and is released before the rule starts raising or
// resolving alerts.
std::vector<Dated> read_dated(const events::Env& env, const char* sql) {
  try {
    auto connection = env.pool.acquire();
    return db::query_all(connection.db(), sql, [](const db::Row& row) {
      return Dated{row.get<std::string>("order_number"), row.get<std::string>("since")};
    });
  } catch (const db::DbError& e) {
    logger()->warn("alertes commandes: lecture impossible: {}", e.what());
    return {};
  }
}

}  // namespace

// The limit comes from the caller, and the clock is read after the query. An order that has left
// the cooking statuses is no longer read, so its title is missing from `late` at the final
// resolve.
void late_kitchen_orders(const events::Env& env, std::int64_t delay_minutes) {
  const auto orders = read_dated(env, kInKitchen);
  const auto now = env.clock.now();
  const auto open = open_titles(env, "commande_retard");
  std::set<std::string> late;
  for (const auto& order : orders) {
    if (!older_than(now, order.since, delay_minutes)) continue;
    const auto title = "Commande en retard : " + order.order_number;
    late.insert(title);
    raise(env, open,
          {.alert_type = "commande_retard",
           .level = "critique",
           .title = title,
           .message =
               fmt::format("La commande {} depasse le delai cuisine de {} minutes.", order.order_number, delay_minutes),
           .module = "kitchen"});
  }
  resolve_all_but(env, "commande_retard", open, late);
}

void unassigned_deliveries(const events::Env& env, Instant now) {
  const auto waiting = read_dated(env, kWaitingForDriver);
  const auto open = open_titles(env, "livraison_non_assignee");
  std::set<std::string> still_waiting;
  for (const auto& order : waiting) {
    const auto title = "Livraison prete non assignee : " + order.order_number;
    // Recorded before the age test, unlike in the other two rules. An order ready again for 3
    // minutes raises nothing, yet its title is still among those handed to resolve_all_but,
    // because it still waits for a driver.
    still_waiting.insert(title);
    if (!older_than(now, order.since, kDriverWaitMinutes)) continue;
    raise(env, open,
          {.alert_type = "livraison_non_assignee",
           .level = "attention",
           .title = title,
           .message = fmt::format("La commande {} est prete depuis plus de {} minutes sans livreur assigne.",
                                  order.order_number, kDriverWaitMinutes),
           .module = "delivery"});
  }
  resolve_all_but(env, "livraison_non_assignee", open, still_waiting);
}

// A delivery out since 12:00 is reported at 12:41, being past the 40 minutes. Once its status is
// no longer "sortie" the query drops it, and its title with it.
void late_deliveries(const events::Env& env, Instant now) {
  const auto out = read_dated(env, kOut);
  const auto open = open_titles(env, "livraison_retard");
  std::set<std::string> late;
  for (const auto& delivery : out) {
    if (!older_than(now, delivery.since, kOutMinutes)) continue;
    const auto title = "Livraison en retard : " + delivery.order_number;
    late.insert(title);
    raise(env, open,
          {.alert_type = "livraison_retard",
           .level = "critique",
           .title = title,
           .message = fmt::format("La commande {} est sortie en livraison depuis plus de {} minutes.",
                                  delivery.order_number, kOutMinutes),
           .module = "delivery"});
  }
  resolve_all_but(env, "livraison_retard", open, late);
}

}  // namespace zel::alerts::rules
