/*
 * Answers the live operations dashboard with one JSON object of counts, short lists and an
 * average. After the staff check, get_operations reads the clock once and opens one read
 * transaction, on which operations runs its queries before assembling the reply. That single
 * instant gives the local day's bounds, the lateness threshold and the cut-off for upcoming
 * reservations, so they cannot disagree around midnight. The queue and table counts take rows of
 * whatever age, while counter orders and preparation time keep to orders created within the local
 * day.
 */
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "api/dashboard/routes.hpp"
#include "api/guards.hpp"
#include "api/routes.hpp"
#include "auth/user_store.hpp"
#include "common/day_window.hpp"
#include "common/local_time.hpp"
#include "common/reservation_status_lists.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "delivery/ticket.hpp"
#include "orders/status.hpp"
#include "settings/defaults.hpp"
#include "settings/json_text.hpp"
#include "settings/lookup.hpp"

namespace zel::api {
namespace {

using nlohmann::json;

constexpr const char* kActiveOrders =
    "SELECT COUNT(*) FROM orders "
    "WHERE status IN " ZEL_ORDER_ACTIVE_STATUSES;
constexpr const char* kPendingOrders = "SELECT COUNT(*) FROM orders WHERE status = 'sent'";
constexpr const char* kInPreparation = "SELECT COUNT(*) FROM orders WHERE status IN ('kitchen_accepted', 'preparing')";
constexpr const char* kReadyOrders = "SELECT COUNT(*) FROM orders WHERE status = 'ready'";
constexpr const char* kLateOrders =
    "SELECT COUNT(*) FROM orders WHERE status IN " ZEL_ORDER_COOKING_STATUSES " AND created_at < ?";
// Every status but "paid" and "cancelled", named so that the status index serves.
constexpr const char* kOperationsTakeaway =
    "SELECT COUNT(*) FROM orders WHERE order_type = 'takeaway' AND status IN " ZEL_ORDER_OPEN_STATUSES;
constexpr const char* kDeliveries =
    "SELECT COUNT(*) FROM delivery_orders WHERE delivery_status NOT IN " ZEL_DELIVERY_CLOSED_STATUSES;
constexpr const char* kKioskQueue =
    "SELECT COUNT(*) FROM waitlist_entries WHERE status IN ('waiting', 'table_expected_soon', 'called')";
// Whatever is not 'libre' counts as occupied, so tables that asked for the bill are in this count
// as well as in their own.
constexpr const char* kOccupiedTables = "SELECT COUNT(*) FROM restaurant_tables WHERE status <> 'libre'";
constexpr const char* kFreeTables = "SELECT COUNT(*) FROM restaurant_tables WHERE status = 'libre'";
constexpr const char* kBillRequests = "SELECT COUNT(*) FROM restaurant_tables WHERE status = 'addition_demandee'";
constexpr const char* kActiveServices = "SELECT COUNT(*) FROM table_services WHERE status = 'active'";
// Reservations whose time has already passed today still count here, unlike in the upcoming list.
constexpr const char* kTodayReservations =
    "SELECT COUNT(*) FROM reservations WHERE reservation_date = ? "
    "AND status NOT IN " ZEL_RESERVATION_CALLED_OFF_STATUSES;
// ?1 today's local date, ?2 the clock's instant, whose local time of day SQLite gives in the
// zone of local_date.
constexpr const char* kOperationsUpcoming =
    "SELECT client_name, guest_count, reservation_date, reservation_time FROM reservations "
    "WHERE status IN " ZEL_RESERVATION_EXPECTED_STATUSES
    " AND (reservation_date > ?1 OR "
    "(reservation_date = ?1 AND reservation_time >= strftime('%H:%M', ?2, 'localtime'))) "
    "ORDER BY reservation_date, reservation_time LIMIT 5";
// Counts order lines, not quantities: a line of three dishes adds one. The left join keeps lines
// whose menu item no longer exists, and these, like items without a station, fall under 'cuisine'.
constexpr const char* kStations =
    "SELECT COALESCE(m.print_station, 'cuisine') AS station, COUNT(*) AS count FROM order_items oi "
    "JOIN orders o ON o.id = oi.order_id LEFT JOIN menu_items m ON m.id = oi.menu_item_id "
    "WHERE oi.status IN ('pending', 'preparing') AND o.status IN " ZEL_ORDER_COOKING_STATUSES
    " "
    "GROUP BY station ORDER BY count DESC";
// Whole milliseconds from each order's creation to its passage to "ready": doubles of Julian
// days alone would put 753 s a hair under 12.55 minutes about half the time.
constexpr const char* kPreparation =
    "SELECT COUNT(ms) AS n, total(ms) AS total_ms FROM (SELECT "
    "round((julianday(h.created_at) - julianday(o.created_at)) * 86400000) AS ms "
    "FROM order_status_history h JOIN orders o ON o.id = h.order_id "
    "WHERE h.to_status = 'ready' AND o.created_at >= ?1 AND o.created_at < ?2)";
constexpr const char* kOperationsCounterOrders =
    "SELECT COUNT(*) FROM orders WHERE source = 'caisse' AND status <> 'cancelled' "
    "AND created_at >= ?1 AND created_at < ?2";
constexpr const char* kAvailableProducts = "SELECT COUNT(*) FROM menu_items WHERE status = 'disponible'";

// Orders created before it are late: the kitchen delay of the settings, or the default delay
// when that is no 64-bit integer or reaches out of the calendar.
std::string late_threshold(const AppState& state, Instant now) {
  const auto document = state.settings->effective();
  const auto delay = settings::as_i64(settings::setting_at(*document, {"kitchen", "alert_delay_minutes"}));
  const auto threshold = delay ? checked_before(now, *delay, std::chrono::minutes(1)) : std::nullopt;
  // With now at 12:00 and a delay of 20 minutes the threshold is 11:40. The query compares
  // strictly, so an order created exactly at 11:40 is not late yet.
  return to_rfc3339(threshold.value_or(now - std::chrono::minutes(settings::kDefaultKitchenDelayMinutes)));
}

// Minutes to one decimal, halves away from zero; null without any passage to "ready".
json preparation_minutes(db::Database& db, const DayBounds& day) {
  struct Passages {
    std::int64_t count = 0;
    double total_ms = 0;
  };
  // The day's bounds apply to the order's creation, not to its passage to "ready". An order with
  // two such passages in its history counts twice, in the number and in the sum.
  const auto passages = db::query_one(
      db, kPreparation,
      [](const db::Row& r) {
        // SQLite's total gives 0.0 over no rows where SUM would give null, so the sum can be read
        // even when the count is 0.
        return Passages{r.get<std::int64_t>("n"), r.get<double>("total_ms")};
      },
      day.start, day.end);
  if (passages.count == 0) return nullptr;
  // Dividing by 6000 ms gives tenths of a minute, which are rounded before the last division. One
  // passage of 753000 ms gives 125.5, rounded to 126, hence 12.6 minutes.
  return std::round(passages.total_ms / (6000.0 * static_cast<double>(passages.count))) / 10;
}

// The caller passes a connection inside a read transaction: figures combined below, such as
// occupied and free tables, must come from the same state of the database.
json operations(const AppState& state, db::Database& db, Instant now) {
  const auto day = local_day_bounds(now);
  const auto late_before = late_threshold(state, now);
  // The arguments are bound in order to the placeholders of the statement, so each call must pass
  // as many as its SQL expects.
  const auto count = [&](const char* sql, const auto&... args) {
    return db::query_scalar<std::int64_t>(db, sql, args...);
  };

  const auto active = count(kActiveOrders);
  const auto pending = count(kPendingOrders);
  const auto in_preparation = count(kInPreparation);
  const auto ready = count(kReadyOrders);
  const auto late = count(kLateOrders, late_before);
  const auto takeaway = count(kOperationsTakeaway);
  const auto deliveries = count(kDeliveries);
  const auto kiosk = count(kKioskQueue);
  const auto occupied = count(kOccupiedTables);
  const auto available = count(kFreeTables);
  const auto bills = count(kBillRequests);
  const auto services = count(kActiveServices);
  const auto reservations = count(kTodayReservations, local_date(now));

  // Starts as an array so that no reservation gives [] and not null. At 19:30 local time, a
  // reservation for 19:30 today is still listed and one for 19:29 is not; later dates pass
  // whatever their time. Times compare as text, which needs the zero-padded HH:MM form.
  json upcoming = json::array();
  for (auto& row : db::query_all(
           db, kOperationsUpcoming,
           [](const db::Row& r) {
             return json{{"client_name", r.get<std::string>("client_name")},
                         {"guest_count", r.get<std::int64_t>("guest_count")},
                         {"reservation_date", r.get<std::string>("reservation_date")},
                         {"reservation_time", r.get<std::string>("reservation_time")}};
           },
           local_date(now), to_rfc3339(now))) {
    upcoming.push_back(std::move(row));
  }
  json stations = json::array();
  for (auto& row : db::query_all(db, kStations, [](const db::Row& r) {
         // Each inner pair starts with a string, which makes nlohmann build an object here and not
         // an array of arrays.
         return json{{"count", r.get<std::int64_t>("count")}, {"station", r.get<std::string>("station")}};
       })) {
    // Pushed in the order of the query, so the busiest station comes first.
    stations.push_back(std::move(row));
  }
  auto preparation = preparation_minutes(db, day);
  const auto staff = auth::count_active_staff(db);
  const auto counter = count(kOperationsCounterOrders, day.start, day.end);
  const auto products = count(kAvailableProducts);

  // The two counts use opposite conditions on the same column, so their sum counts no table twice.
  const auto tables = occupied + available;
  // The occupancy rate is a fraction, not a percentage: 3 occupied and 9 free tables give 0.25,
  // and no table at all gives 0.0 without a division. The production queue adds two counts with no
  // status in common, so 4 sent and 3 in preparation give 7. The count of ready orders is sent
  // under two keys.
  return json{{"active_orders", active},
              {"active_staff", staff},
              {"active_table_services", services},
              {"available_products", products},
              {"available_tables", available},
              {"average_preparation_time_minutes", std::move(preparation)},
              {"bill_requests", bills},
              {"counter_orders", counter},
              {"delivery_orders", deliveries},
              {"kiosk_queue", kiosk},
              {"late_orders", late},
              {"occupied_tables", occupied},
              {"orders_in_preparation", in_preparation},
              {"pending_orders", pending},
              {"production_queue", pending + in_preparation},
              {"ready_for_service", ready},
              {"ready_orders", ready},
              {"station_workload", std::move(stations)},
              {"table_occupancy_rate", tables >= 1 ? static_cast<double>(occupied) / static_cast<double>(tables) : 0.0},
              {"takeaway_orders", takeaway},
              {"today_reservations", reservations},
              {"upcoming_reservations", std::move(upcoming)}};
}

http::Response get_operations(const AppState& state, http::Request& request) {
  require_staff(state, request);
  const auto now = state.clock->now();
  json reply;
  {
    // The inner block ends the read transaction before the reply is made, so the snapshot is held
    // no longer than the queries need.
    auto tx = db::Transaction::read(*state.pool);
    reply = operations(state, tx.db(), now);
  }
  return json_reply(reply);
}

}  // namespace

// Its counts scan the orders and their lines, so it runs off the I/O threads.
void register_dashboard_operations_routes(Routes& routes) {
  routes.get("/api/dashboard/operations", get_operations, Exec::Read);
}

}  // namespace zel::api
