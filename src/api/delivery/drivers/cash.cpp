/*
 * Accounts for the cash that drivers bring back. Two SQL fragments define which deliveries are
 * owed and for how much, so the fleet total and a driver's settlement count alike. A settlement
 * reads the driver's owed orders, marks them settled, records expected against collected cash,
 * frees the driver and logs the action, all in one write. Past settlements are then listed per
 * driver from the rows it inserted.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "activity/activity.hpp"
#include "api/delivery/drivers/routes.hpp"
#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "common/bounds.hpp"
#include "common/decimal_text.hpp"
#include "common/ids.hpp"
#include "db/compensated_sum.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "delivery/drivers.hpp"

namespace zel::api {
namespace {

constexpr std::int64_t kMaxSettlements = 50;

// Cash a driver still owes: delivered, not settled, paid in cash or with no method recorded.
#define OWED_ORDER \
  "delivery_status = 'livree' AND settled = 0 AND (payment_method IS NULL OR payment_method = 'especes')"
// Only null falls back to the fee: no amount with a fee of 5 gives 5, but a recorded amount of 0
// with a fee of 5 gives 0.
#define OWED_AMOUNT "COALESCE(amount_to_collect, delivery_fee)"

// The fragments are macros because adjacent string literals join at compile time, which string
// constants would not do.
constexpr const char* kOwedByDriver =
    "SELECT id, " OWED_AMOUNT " AS amount FROM delivery_orders WHERE driver_id = ? AND " OWED_ORDER;
// SUM over no rows is null, hence the 0.0: with nothing owed, the summary still gets a number.
constexpr const char* kUnsettledCash =
    "SELECT COALESCE(SUM(" OWED_AMOUNT "), 0.0) FROM delivery_orders WHERE " OWED_ORDER;
// Takes the order out of both queries above, which ask for settled = 0; this is what keeps an
// order from being counted in two settlements.
constexpr const char* kMarkSettled = "UPDATE delivery_orders SET settled = 1 WHERE id = ?";
constexpr const char* kInsertDriverCash =
    "INSERT INTO delivery_cash_settlements (id, driver_id, expected_amount, collected_amount, discrepancy, "
    "order_count, settled_by_user_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kDriverCashById = "SELECT * FROM delivery_cash_settlements WHERE id = ?";
constexpr const char* kOfDriver =
    "SELECT * FROM delivery_cash_settlements WHERE driver_id = ? ORDER BY created_at DESC LIMIT ?";

#undef OWED_ORDER
#undef OWED_AMOUNT

struct Settlement {
  std::string id;
  std::string driver_id;
  double expected_amount = 0;
  double collected_amount = 0;
  // Signed, collected minus expected: negative when the driver hands over less than was owed.
  double discrepancy = 0;
  std::int64_t order_count = 0;
  std::optional<std::string> settled_by_user_id;
  std::string created_at;

  static constexpr auto fields =
      db::fields(db::field("id", &Settlement::id), db::field("driver_id", &Settlement::driver_id),
                 db::field("expected_amount", &Settlement::expected_amount),
                 db::field("collected_amount", &Settlement::collected_amount),
                 db::field("discrepancy", &Settlement::discrepancy), db::field("order_count", &Settlement::order_count),
                 db::field("settled_by_user_id", &Settlement::settled_by_user_id),
                 db::field("created_at", &Settlement::created_at));
};

// The amount already has the fallback to the delivery fee applied by the query, under the alias
// read here.
struct OwedOrder {
  std::string id;
  double amount = 0;

  static OwedOrder from_row(const db::Row& row) {
    return {.id = row.get<std::string>("id"), .amount = row.get<double>("amount")};
  }
};

struct SettlementDto {
  double collected_amount = 0;
  static constexpr auto record =
      http::record("SettlementDto", http::member("collected_amount", &SettlementDto::collected_amount));
};

http::Response fleet_summary(const AppState& state, http::Request& request) {
  require_staff(state, request);
  auto connection = state.pool->acquire();
  const auto unsettled = db::query_scalar<double>(connection.db(), kUnsettledCash);
  const auto out = delivery::drivers_out(connection.db());
  std::string body;
  JsonWriter(body).begin_object().field("unsettled_cash", unsettled).field("drivers_out", out).end_object();
  return http::Response::json(200, std::move(body));
}

// One transaction from the reading of the owed orders to the driver's reset: a second
// settlement of the same driver waits on the writers' lock, then finds nothing left to count.
http::Response settle_driver(const AppState& state, http::Request& request, SettlementDto dto,
                             const auth::Claims& caller) {
  const std::string driver_id(request.param("id"));
  // Runs before db::write, so an amount refused here touches no order.
  const auto collected = bounds::checked_amount(dto.collected_amount);
  const auto settlement = db::write(*state.pool, [&](db::Write& write) {
    auto& db = write.db();
    const auto owed = db::query_all(db, kOwedByDriver, OwedOrder::from_row, driver_id);
    // Summed as the fleet summary's SQL sums them, so that both agree to the last digit.
    db::CompensatedSum sum;
    // Summing and marking go through the same rows in one pass, so an order is marked settled only
    // if it is counted in the expected amount.
    for (const auto& order : owed) {
      sum.add(order.amount);
      db::exec(db, kMarkSettled, order.id);
    }
    const auto expected = sum.value();
    const auto order_count = static_cast<std::int64_t>(owed.size());
    // With orders of 20 and 15 and 30 collected, expected is 35, the discrepancy -5 and
    // order_count 2. A shortfall is recorded, not refused, and both orders are settled all the
    // same.
    const auto discrepancy = collected - expected;
    const auto id = new_id();
    // Shared by the settlement row and the driver's status, so the two carry the same time.
    const auto now = now_rfc3339(*state.clock);
    // A row is inserted even when nothing was owed: order_count is then 0 and the whole collected
    // amount becomes the discrepancy.
    db::exec(db, kInsertDriverCash, id, driver_id, expected, collected, discrepancy, order_count, caller.sub, now);
    delivery::set_driver_status(db, driver_id, delivery::kDriverAvailable, now);
    activity::log_activity(write, *state.clock,
                           {.user_id = caller.sub,
                            .action = "delivery.driver_settled",
                            .module = "delivery",
                            .detail = std::to_string(order_count) + " commandes, ecart " + decimal_text(discrepancy)});
    // Read back by its new id rather than built from the local values, so the reply shows the row
    // as the database holds it.
    return db::query_one(db, kDriverCashById, db::from_row<Settlement>, id);
  });
  return record_reply(settlement);
}

http::Response list_settlements(const AppState& state, http::Request& request) {
  const std::string driver_id(request.param("id"));
  require_staff(state, request);
  auto connection = state.pool->acquire();
  // A driver with no settlements, or an unknown id, gives an empty list and not a not-found error.
  return list_reply(db::query_all(connection.db(), kOfDriver, db::from_row<Settlement>, driver_id, kMaxSettlements));
}

}  // namespace

// The summary and the list scan their tables, off the I/O threads.
void register_driver_cash_routes(Routes& routes) {
  routes.get("/api/delivery/drivers/fleet-summary", fleet_summary, Exec::Blocking);
  routes.post("/api/delivery/drivers/:id/settlement", with_body<SettlementDto>(require_admin_or_gerant, settle_driver));
  routes.get("/api/delivery/drivers/:id/settlements", list_settlements, Exec::Blocking);
}

}  // namespace zel::api
