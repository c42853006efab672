#include <chrono>
#include <stdexcept>
#include <string>

#include "api/closure/records.hpp"
#include "common/clock.hpp"
#include "common/saturating.hpp"

namespace zel::api {
namespace {

constexpr const char* kClosureRevenue =
    "SELECT COALESCE(SUM(total), 0.0) FROM orders WHERE status = 'paid' AND created_at >= ?1 AND created_at < ?2";
constexpr const char* kClosureOrders =
    "SELECT COUNT(*) FROM orders WHERE created_at >= ?1 AND created_at < ?2 AND status != 'cancelled'";
constexpr const char* kClosureByMethod =
    "SELECT method, COALESCE(SUM(amount), 0.0) AS total FROM payments WHERE created_at >= ?1 AND created_at < ?2 AND "
    "status = 'valide' "
    "GROUP BY method";
constexpr const char* kClosureExpenses =
    "SELECT COALESCE(SUM(amount), 0.0) FROM expenses WHERE created_at >= ?1 AND created_at < ?2";
constexpr const char* kDiscounts =
    "SELECT COALESCE(SUM(discount_total), 0.0) FROM orders WHERE created_at >= ?1 AND created_at < ?2";
constexpr const char* kClosureCancellations =
    "SELECT COUNT(*) FROM orders WHERE status = 'cancelled' AND created_at >= ?1 AND created_at < ?2";
// Lines of cancelled orders are left out, cancelled lines of other orders are not. A real sum,
// so that lines stored before quantities were bounded cannot overflow it.
constexpr const char* kClosureTopDishes =
    "SELECT oi.name_snapshot, total(oi.quantity) as qty "
    "FROM order_items oi JOIN orders o ON o.id = oi.order_id "
    "WHERE o.created_at >= ?1 AND o.created_at < ?2 AND o.status != 'cancelled' "
    "GROUP BY oi.name_snapshot ORDER BY qty DESC LIMIT 5";

// The day's rows are those whose time starts with its date, as with LIKE '<day>%', but read
// as a range that the indexes on created_at serve.
struct DayRange {
  std::string from;   // "2026-12-15"
  std::string until;  // "2026-12-16"
};

DayRange day_range(std::string_view utc_date) {
  const auto start = parse_rfc3339(std::string(utc_date) + "T00:00:00Z");
  if (!start) throw std::invalid_argument("jour invalide: " + std::string(utc_date));
  return {std::string(utc_date), to_rfc3339(*start + std::chrono::days(1)).substr(0, utc_date.size())};
}

}  // namespace

DaySummary compute_day_figures(db::Database& db, std::string_view utc_date, double opening_amount) {
  const auto [from, until] = day_range(utc_date);
  DaySummary out;
  out.total_revenue = db::query_scalar<double>(db, kClosureRevenue, from, until);
  out.total_orders = db::query_scalar<std::int64_t>(db, kClosureOrders, from, until);
  out.payments_breakdown = db::query_all(
      db, kClosureByMethod,
      [](const db::Row& row) { return std::pair(row.get<std::string>("method"), row.get<double>("total")); }, from,
      until);
  out.expenses_total = db::query_scalar<double>(db, kClosureExpenses, from, until);
  out.discounts_total = db::query_scalar<double>(db, kDiscounts, from, until);
  out.cancellations_total = db::query_scalar<std::int64_t>(db, kClosureCancellations, from, until);

  double cash = 0;
  for (const auto& [method, total] : out.payments_breakdown) {
    if (method == "especes") {
      cash = total;
      break;
    }
  }
  // Every expense of the day is taken as paid out of the drawer.
  out.cash_theoretical = (cash + opening_amount) - out.expenses_total;
  out.top_dishes = db::query_all(
      db, kClosureTopDishes,
      [](const db::Row& row) {
        return std::pair(row.get<std::string>("name_snapshot"), saturated_int64(row.get<double>("qty")));
      },
      from, until);
  out.estimated_profit = out.total_revenue - out.expenses_total;
  out.opening_amount = opening_amount;
  return out;
}

}  // namespace zel::api
