/*
 * Builds one panel from the stock tables: three lists of items, the day's total of exits and the
 * day's losses. The handler checks the caller, turns the present time into the bounds of the local
 * day, then runs the five queries in one read transaction. The three lists share one reader, and
 * the two daily figures share the same bounds.
 */
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "api/dashboard/routes.hpp"
#include "api/guards.hpp"
#include "api/routes.hpp"
#include "common/local_time.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"

namespace zel::api {
namespace {

using nlohmann::json;

// Low but not empty: quantity > 0 keeps this list apart from kOutOfStock. The widest gap comes
// first: 2 left for a threshold of 10 (-8) precedes 4 for 5 (-1).
constexpr const char* kCritical =
    "SELECT id, name, quantity, min_threshold FROM stock_items WHERE quantity <= min_threshold AND quantity > 0 "
    "ORDER BY quantity - min_threshold LIMIT 10";
constexpr const char* kOutOfStock =
    "SELECT id, name, quantity, min_threshold FROM stock_items WHERE quantity <= 0 ORDER BY name LIMIT 10";
// Empty ingredients are kept here, so one at 0 with a threshold of 5 fits this list and the
// out-of-stock one.
constexpr const char* kShortages =
    "SELECT id, name, quantity, min_threshold FROM stock_items WHERE mode = 'ingredient' "
    "AND quantity <= min_threshold ORDER BY quantity - min_threshold LIMIT 10";
// Every exit of the day whatever its unit; a negative quantity counts like a positive one.
constexpr const char* kConsumption =
    "SELECT total(abs(quantity)) FROM stock_movements WHERE movement_type = 'sortie' "
    "AND created_at >= ?1 AND created_at < ?2";
// SQLite's total() gives 0.0 over no rows where SUM gives null, so a day without losses still
// reads as a double.
constexpr const char* kWaste =
    "SELECT COUNT(*) AS count, total(estimated_cost) AS estimated_cost FROM loss_records "
    "WHERE created_at >= ?1 AND created_at < ?2";

// Columns are read by name: a query passed here must select all four.
json stock_lines(db::Database& db, const char* sql) {
  json lines = json::array();
  for (auto& line : db::query_all(db, sql, [](const db::Row& r) {
         return json{{"id", r.get<std::string>("id")},
                     {"min_threshold", r.get<double>("min_threshold")},
                     {"name", r.get<std::string>("name")},
                     {"quantity", r.get<double>("quantity")}};
       })) {
    lines.push_back(std::move(line));
  }
  return lines;
}

json stock_panel(db::Database& db, const DayBounds& day) {
  auto critical = stock_lines(db, kCritical);
  auto out_of_stock = stock_lines(db, kOutOfStock);
  auto shortages = stock_lines(db, kShortages);
  // The range is half-open: a movement stamped exactly day.end is left to the next day.
  const double consumption = db::query_scalar<double>(db, kConsumption, day.start, day.end);
  // An aggregate without GROUP BY yields one row even when nothing matches, so a quiet day still
  // has its row to read.
  auto waste = db::query_one(
      db, kWaste,
      [](const db::Row& r) {
        return json{{"count", r.get<std::int64_t>("count")}, {"estimated_cost", r.get<double>("estimated_cost")}};
      },
      day.start, day.end);
  return json{{"critical_stock", std::move(critical)},
              {"daily_consumption", consumption},
              {"ingredient_shortages", std::move(shortages)},
              {"out_of_stock_items", std::move(out_of_stock)},
              {"waste_summary", std::move(waste)}};
}

http::Response get_stock_panel(const AppState& state, http::Request& request) {
  require_staff(state, request);
  const auto day = local_day_bounds(state.clock->now());
  // Taken once, before the transaction, so both daily figures cover the same day even if midnight
  // passes meanwhile.
  json reply;
  {
    // The block ends the transaction before the reply is turned into a response; reply is declared
    // outside to outlive it.
    auto tx = db::Transaction::read(*state.pool);
    reply = stock_panel(tx.db(), day);
  }
  return json_reply(reply);
}

}  // namespace

// It scans the stock items and the day's movements, so it runs off the I/O threads.
void register_dashboard_stock_routes(Routes& routes) {
  routes.get("/api/dashboard/stock-alerts", get_stock_panel, Exec::Blocking);
}

}  // namespace zel::api
