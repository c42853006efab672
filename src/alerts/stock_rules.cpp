/*
 * Compares stock levels and the day's losses with their limits and turns the result into alerts.
 * The stock rule works in two passes over the same items: the first raises and collects the low
 * titles, the second resolves open titles whose items have recovered. The loss rule only raises,
 * under a title that carries the day. A failed read gives no items or a sum of 0, which raises
 * nothing and resolves nothing.
 */
#include <chrono>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "alerts/rules.hpp"
#include "common/decimal_text.hpp"
#include "common/log.hpp"
#include "db/error.hpp"
#include "db/statement.hpp"

namespace zel::alerts::rules {
namespace {

constexpr const char* kStockItems = "SELECT name, quantity, min_threshold FROM stock_items";
// SQLite's total() gives 0.0 over no rows, where sum() would give NULL, so a day without losses
// still reads as a double.
constexpr const char* kLossesSince = "SELECT total(estimated_cost) FROM loss_records WHERE created_at >= ?";
constexpr double kHeavyLosses = 50000;

struct StockLevel {
  std::string name;
  double quantity = 0;
  double threshold = 0;
};

std::vector<StockLevel> stock_levels(const events::Env& env) {
  try {
    auto connection = env.pool.acquire();
    return db::query_all(connection.db(), kStockItems, [](const db::Row& row) {
      return StockLevel{row.get<std::string>("name"), row.get<double>("quantity"), row.get<double>("min_threshold")};
    });
  } catch (const db::DbError& e) {
    logger()->warn("alertes stock: lecture impossible: {}", e.what());
    return {};
  }
}

double losses_since(const events::Env& env, const std::string& since) {
  try {
    auto connection = env.pool.acquire();
    return db::query_scalar<double>(connection.db(), kLossesSince, since);
  } catch (const db::DbError& e) {
    logger()->warn("alertes pertes: lecture impossible: {}", e.what());
    return 0;
  }
}

std::string stock_title(const std::string& name) { return "Stock bas : " + name; }

}  // namespace

// Two items of one name share a title: the low one keeps it open.
void low_stock(const events::Env& env) {
  const auto items = stock_levels(env);
  const auto open = open_titles(env, "stock_bas");
  std::set<std::string> low;
  for (const auto& item : items) {
    // A quantity equal to the threshold is low: 5 left with a threshold of 5 raises the alert.
    if (item.quantity > item.threshold) continue;
    const auto title = stock_title(item.name);
    low.insert(title);
    raise(env, open,
          {.alert_type = "stock_bas",
           .level = item.quantity <= 0 ? "critique" : "attention",
           .title = title,
           .message = fmt::format("Il reste {} en stock (seuil {}).", decimal_text(item.quantity),
                                  decimal_text(item.threshold)),
           .module = "stock"});
  }
  if (!open) return;
  // Candidates come from the items just read, not from the open titles, so an empty list after a
  // failed read closes nothing. The set resolves a title shared by several items once.
  std::set<std::string> over;
  for (const auto& item : items) {
    const auto title = stock_title(item.name);
    if (!low.contains(title) && open->contains(title)) over.insert(title);
  }
  for (const auto& title : over) resolve_alert(env, "stock_bas", title);
}

void heavy_losses(const events::Env& env) {
  const auto midnight = to_rfc3339(std::chrono::floor<std::chrono::days>(env.clock.now()));
  // The first ten characters of an RFC 3339 text are its date, here the UTC day.
  const auto day = midnight.substr(0, 10);
  const double sum = losses_since(env, midnight);
  // Written as a negation so that a NaN sum also stops here. The unrounded sum is tested: 49999.6
  // raises nothing, although it would round to 50000.
  if (!(sum >= kHeavyLosses)) return;
  const auto title = "Pertes elevees le " + day;
  create_alert(env,
               {.alert_type = "pertes_elevees",
                .level = "attention",
                .title = title,
                .message = fmt::format("Le cumul des pertes du jour atteint {} Ar.", decimal_text(std::round(sum))),
                .module = "losses"});
}

}  // namespace zel::alerts::rules
