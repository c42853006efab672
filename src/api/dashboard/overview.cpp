/*
 * Answers the dashboard's daily summary: revenue, expenses, orders, breakdowns of sales and the
 * state of the till. After the staff check, get_overview derives the local day's bounds and date
 * from one clock reading, and overview runs its queries inside one read transaction. Sales figures
 * follow the time of the payment, whereas the order count and the top dishes follow the time of
 * the order. An order created yesterday and paid today therefore adds to today's revenue but not
 * to today's orders.
 */
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "api/dashboard/routes.hpp"
#include "api/guards.hpp"
#include "api/routes.hpp"
#include "common/local_time.hpp"
#include "common/saturating.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"

namespace zel::api {
namespace {

using nlohmann::json;

// Every window read binds the day's start as ?1 and its end as ?2.
constexpr const char* kOverviewRevenue =
    "SELECT total(amount) FROM payments WHERE status = 'valide' AND created_at >= ?1 AND created_at < ?2";
// An order settled in several payments counts once, so splitting a bill does not lower the average
// ticket.
constexpr const char* kPaidOrders =
    "SELECT COUNT(DISTINCT p.order_id) FROM payments p JOIN orders o ON o.id = p.order_id "
    "WHERE p.status = 'valide' AND p.created_at >= ?1 AND p.created_at < ?2";
constexpr const char* kOverviewOrders =
    "SELECT COUNT(*) FROM orders WHERE status <> 'cancelled' AND created_at >= ?1 AND created_at < ?2";
constexpr const char* kOverviewExpenses =
    "SELECT total(amount) FROM expenses WHERE created_at >= ?1 AND created_at < ?2";
constexpr const char* kOverviewByMethod =
    "SELECT method, total(amount) AS amount FROM payments "
    "WHERE status = 'valide' AND created_at >= ?1 AND created_at < ?2 GROUP BY method ORDER BY amount DESC";
// SQLite's 'localtime' is the zone of local_date; a time it cannot read gives no hour, and the
// read fails on it.
constexpr const char* kByHour =
    "SELECT strftime('%H', created_at, 'localtime') AS hour, total(amount) AS revenue FROM payments "
    "WHERE status = 'valide' AND created_at >= ?1 AND created_at < ?2 GROUP BY hour ORDER BY hour";
// The join gives one row per payment: the amounts add up over these rows, while DISTINCT keeps an
// order paid in two parts from counting as two.
constexpr const char* kByChannel =
    "SELECT o.order_channel AS channel, COUNT(DISTINCT o.id) AS count, total(p.amount) AS revenue "
    "FROM payments p JOIN orders o ON o.id = p.order_id "
    "WHERE p.status = 'valide' AND p.created_at >= ?1 AND p.created_at < ?2 "
    "GROUP BY o.order_channel ORDER BY revenue DESC";
// The order's creation day decides here, paid or not.
constexpr const char* kOverviewTopDishes =
    "SELECT oi.name_snapshot AS name, total(oi.quantity) AS qty FROM order_items oi "
    "JOIN orders o ON o.id = oi.order_id "
    "WHERE o.created_at >= ?1 AND o.created_at < ?2 AND o.status <> 'cancelled' AND oi.status <> 'cancelled' "
    "GROUP BY oi.name_snapshot ORDER BY qty DESC LIMIT 5";
constexpr const char* kOpenCash =
    "SELECT status FROM cash_sessions WHERE status = 'ouverte' ORDER BY opened_at DESC LIMIT 1";
constexpr const char* kClosures = "SELECT COUNT(*) FROM day_closures WHERE closure_date = ?";

// The bounds are half-open: a row stamped exactly at the end belongs to the next day, so no row
// falls in two days.
json overview(db::Database& db, const DayBounds& day, const std::string& today) {
  const auto& [start, end] = day;
  // SQLite's total gives 0.0 on a day without payments, where SUM would give null.
  const double revenue = db::query_scalar<double>(db, kOverviewRevenue, start, end);
  const auto paid_orders = db::query_scalar<std::int64_t>(db, kPaidOrders, start, end);
  const auto orders = db::query_scalar<std::int64_t>(db, kOverviewOrders, start, end);
  const double expenses = db::query_scalar<double>(db, kOverviewExpenses, start, end);

  json by_method = json::array();
  for (auto& row : db::query_all(
           db, kOverviewByMethod,
           [](const db::Row& r) {
             return json{{"amount", r.get<double>("amount")}, {"method", r.get<std::string>("method")}};
           },
           start, end)) {
    by_method.push_back(std::move(row));
  }
  // Only hours with a valid payment appear; empty ones are not filled in. The hour stays two-digit
  // text such as "09", so ordering it as text is also ordering it by time.
  json by_hour = json::array();
  for (auto& row : db::query_all(
           db, kByHour,
           [](const db::Row& r) {
             return json{{"hour", r.get<std::string>("hour")}, {"revenue", r.get<double>("revenue")}};
           },
           start, end)) {
    by_hour.push_back(std::move(row));
  }
  json by_channel = json::array();
  for (auto& row : db::query_all(
           db, kByChannel,
           [](const db::Row& r) {
             return json{{"channel", r.get<std::string>("channel")},
                         {"count", r.get<std::int64_t>("count")},
                         {"revenue", r.get<double>("revenue")}};
           },
           start, end)) {
    by_channel.push_back(std::move(row));
  }
  json top = json::array();
  for (auto& row : db::query_all(
           db, kOverviewTopDishes,
           [](const db::Row& r) {
             // The quantity is summed as floating point, which cannot overflow as an integer sum
             // could, and is then brought back to a 64-bit integer.
             return json{{"name", r.get<std::string>("name")}, {"qty", saturated_int64(r.get<double>("qty"))}};
           },
           start, end)) {
    top.push_back(std::move(row));
  }
  // The query keeps open sessions only, so the status is either 'ouverte' or, without a row, the
  // "aucune" set below.
  const auto cash = db::query_optional(db, kOpenCash, db::column<std::string>("status"));
  const auto closures = db::query_scalar<std::int64_t>(db, kClosures, today);

  // A revenue of 150 over 4 paid orders gives an average ticket of 37.5; with no paid order it is
  // 0.0 and nothing is divided. The profit is revenue less expenses and goes negative when the day
  // has spent more than it took.
  return json{{"average_ticket", paid_orders >= 1 ? revenue / static_cast<double>(paid_orders) : 0.0},
              {"cash_register_status", cash.value_or("aucune")},
              {"daily_expenses", expenses},
              {"daily_orders", orders},
              {"daily_revenue", revenue},
              {"day_closure_status", closures >= 1 ? "cloturee" : "en_cours"},
              {"estimated_profit", revenue - expenses},
              {"payments_summary", std::move(by_method)},
              {"sales_by_channel", std::move(by_channel)},
              {"sales_by_hour", std::move(by_hour)},
              {"top_selling_items", std::move(top)}};
}

http::Response get_overview(const AppState& state, http::Request& request) {
  require_staff(state, request);
  const auto now = state.clock->now();
  // One snapshot, so that the revenue and its paid orders belong together.
  json reply;
  {
    auto tx = db::Transaction::read(*state.pool);
    // Bounds and date derive from the same instant, so the payments read and the closure looked up
    // concern the same local day even if midnight passes meanwhile.
    reply = overview(tx.db(), local_day_bounds(now), local_date(now));
  }
  return json_reply(reply);
}

}  // namespace

// It reads every payment and order line of the day, so it runs off the I/O threads.
void register_dashboard_overview_routes(Routes& routes) {
  routes.get("/api/dashboard/overview", get_overview, Exec::Read);
}

}  // namespace zel::api
