/*
 * Answers two read-only reports, one on deliveries and one on takeaway orders, over a window that
 * ends now. Each handler turns the requested days into one start time, which its queries compare
 * with the order's creation time, so an order paid today but created before the window is left
 * out. The delivery report gathers its figures from several queries and writes its JSON by hand;
 * the takeaway report is one row from one query, turned into a reply through its field list.
 */
#include "api/delivery/routes.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/days_query.hpp"
#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "common/day_window.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "delivery/ticket.hpp"

namespace zel::api {
namespace {

// Counts delivery orders whatever their status, unlike the revenue: of 10 orders with 7 paid, the
// count is 10 and the revenue comes from 7.
constexpr const char* kDeliveryReportCount =
    "SELECT COUNT(*) FROM orders o JOIN delivery_orders d ON d.order_id = o.id "
    "WHERE o.order_type = 'delivery' AND o.created_at >= ?";
// SUM over no rows is NULL, hence the COALESCE to 0.0. Fees are summed apart because the order's
// total does not hold them: a total of 5000 with a fee of 500 adds 5000 to revenue and 500 to
// fees.
constexpr const char* kRevenueAndFees =
    "SELECT COALESCE(SUM(o.total), 0.0) AS revenue, COALESCE(SUM(d.delivery_fee), 0.0) AS fees "
    "FROM orders o JOIN delivery_orders d ON d.order_id = o.id "
    "WHERE o.order_type = 'delivery' AND o.status = 'paid' AND o.created_at >= ?";
// Whatever the order's type and status.
constexpr const char* kOfDeliveryStatus =
    "SELECT COUNT(*) FROM orders o JOIN delivery_orders d ON d.order_id = o.id "
    "WHERE d.delivery_status = ? AND o.created_at >= ?";
// The LEFT JOIN keeps tickets without a zone, under 'Sans zone'; an inner join would drop them and
// the lines would no longer add up to the revenue. Grouping is by name, so zones of the same name
// share one line.
constexpr const char* kByZone =
    "SELECT COALESCE(z.name, 'Sans zone') AS zone_name, COUNT(*) AS count, COALESCE(SUM(o.total), 0.0) AS revenue "
    "FROM orders o JOIN delivery_orders d ON d.order_id = o.id LEFT JOIN delivery_zones z ON z.id = d.delivery_zone_id "
    "WHERE o.order_type = 'delivery' AND o.status = 'paid' AND o.created_at >= ? "
    "GROUP BY zone_name ORDER BY revenue DESC";
// Built like the zone query: paid orders without a driver are kept under 'Non assigne', and
// drivers of the same name are merged.
constexpr const char* kByDriver =
    "SELECT COALESCE(dr.name, 'Non assigne') AS driver_name, COUNT(*) AS count, "
    "COALESCE(SUM(o.total), 0.0) AS revenue "
    "FROM orders o JOIN delivery_orders d ON d.order_id = o.id LEFT JOIN delivery_drivers dr ON dr.id = d.driver_id "
    "WHERE o.order_type = 'delivery' AND o.status = 'paid' AND o.created_at >= ? "
    "GROUP BY driver_name ORDER BY revenue DESC";
// julianday counts in days, and a day has 1440 minutes: from 12:00 to 12:45 is 0.03125 day, so 45.
// The average runs over history rows, so a ticket with two 'livree' rows weighs twice. Without a
// row it is NULL.
constexpr const char* kAverageMinutes =
    "SELECT AVG((julianday(h.created_at) - julianday(o.created_at)) * 1440.0) FROM delivery_status_history h "
    "JOIN delivery_orders d ON d.id = h.delivery_order_id JOIN orders o ON o.id = d.order_id "
    "WHERE h.to_status = 'livree' AND o.created_at >= ?";
// One pass gives three figures: a CASE without ELSE yields NULL, which SUM and COUNT skip. Of 5
// orders with 3 paid and 1 cancelled, count is 5, cancellations 1, and revenue sums the 3.
constexpr const char* kDeliveryReportTakeaway =
    "SELECT COUNT(*) AS count, "
    "COALESCE(SUM(CASE WHEN status = 'paid' THEN total END), 0.0) AS revenue, "
    "COUNT(CASE WHEN status = 'cancelled' THEN 1 END) AS cancellations "
    "FROM orders WHERE order_type = 'takeaway' AND created_at >= ?";

// Paid delivery revenue of one zone name or one driver name.
struct ChannelStat {
  // Serves both as the column read and as the JSON key written. The pointer is not owned, so it
  // must outlive the row; string literals do.
  const char* label;  // "zone_name" or "driver_name"
  std::string name;
  std::int64_t count = 0;
  double revenue = 0;

  void write(JsonWriter& out) const {
    out.begin_object().field(label, name).field("count", count).field("revenue", revenue).end_object();
  }
};

// The label must be the alias that the SQL gives its name column, since the row is read by it.
std::vector<ChannelStat> stats(db::Database& db, const char* sql, const char* label, const std::string& since) {
  return db::query_all(
      db, sql,
      [label](const db::Row& row) {
        return ChannelStat{.label = label,
                           .name = row.get<std::string>(db::ColumnName::made_at_run_time(label)),
                           .count = row.get<std::int64_t>("count"),
                           .revenue = row.get<double>("revenue")};
      },
      since);
}

// No figure of its own: a failing average leaves the report standing.
std::optional<double> average_minutes(db::Database& db, const std::string& since) {
  try {
    // Optional because AVG gives NULL when nothing was delivered; a failed query below returns the
    // same empty value.
    return db::query_scalar<std::optional<double>>(db, kAverageMinutes, since);
  } catch (const db::DbError&) {
    return std::nullopt;
  }
}

std::string window_of(const AppState& state, const DaysQuery& query) {
  return to_rfc3339(clamped_window_start(state.clock->now(), query.days));
}

// Filled by position from the row, and both members are doubles: swapping them would still compile
// and exchange the two figures.
struct Revenue {
  double revenue = 0;
  double fees = 0;
};

struct TakeawayFigures {
  std::int64_t count = 0;
  double revenue = 0;
  std::int64_t cancellations = 0;

  // Members in byte order of their names.
  static constexpr auto fields =
      db::fields(db::field("cancellations", &TakeawayFigures::cancellations),
                 db::field("count", &TakeawayFigures::count), db::field("revenue", &TakeawayFigures::revenue));
};

// Members in byte order of their names.
http::Response delivery_report(const AppState& state, http::Request&, DaysQuery query, const auth::Claims&) {
  // Computed once, so that all the queries share the same bound.
  const auto since = window_of(state, query);
  // One read transaction for all the queries: an order paid meanwhile cannot appear in by_zone and
  // be missing from the revenue.
  auto tx = db::Transaction::read(*state.pool);
  auto& db = tx.db();
  const auto count = db::query_scalar<std::int64_t>(db, kDeliveryReportCount, since);
  const auto paid = db::query_one(
      db, kRevenueAndFees,
      [](const db::Row& row) {
        return Revenue{row.get<double>("revenue"), row.get<double>("fees")};
      },
      since);
  const auto failures = db::query_scalar<std::int64_t>(db, kOfDeliveryStatus, delivery::kTicketFailed, since);
  const auto cancellations = db::query_scalar<std::int64_t>(db, kOfDeliveryStatus, delivery::kTicketCancelled, since);
  const auto by_zone = stats(db, kByZone, "zone_name", since);
  const auto by_driver = stats(db, kByDriver, "driver_name", since);
  const auto average = average_minutes(db, since);

  std::string body;
  JsonWriter out(body);
  // Keys come out in the order of these calls, so a new figure has to be inserted at its place in
  // byte order, not appended.
  out.begin_object().field("avg_delivery_minutes", average).key("by_driver");
  write_list(out, by_driver);
  out.key("by_zone");
  write_list(out, by_zone);
  out.field("cancellations", cancellations)
      .field("count", count)
      .field("failures", failures)
      .field("fees_collected", paid.fees)
      .field("revenue", paid.revenue)
      .end_object();
  return http::Response::json(200, std::move(body));
}

http::Response takeaway_report(const AppState& state, http::Request&, DaysQuery query, const auth::Claims&) {
  const auto since = window_of(state, query);
  // A plain connection is enough here: a single statement already sees one state of the data.
  auto connection = state.pool->acquire();
  return record_reply(db::query_one(connection.db(), kDeliveryReportTakeaway, db::from_row<TakeawayFigures>, since));
}

}  // namespace

// Both scan the orders of their window, off the I/O threads.
void register_delivery_report_routes(Routes& routes) {
  routes.get("/api/reports/delivery", with_query<DaysQuery>(require_admin_or_gerant, delivery_report), Exec::Blocking);
  routes.get("/api/reports/takeaway", with_query<DaysQuery>(require_admin_or_gerant, takeaway_report), Exec::Blocking);
}

}  // namespace zel::api
