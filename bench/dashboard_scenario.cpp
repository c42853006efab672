#include "dashboard_scenario.hpp"

#include <array>
#include <atomic>
#include <string>

#include "common/clock.hpp"
#include "common/local_time.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "load.hpp"

namespace zel::bench {
namespace {

constexpr int kDashboardConnections = 16;
constexpr int kTodaysOrders = 1'000;
constexpr int kEarlierOrders = 100'000;
constexpr std::array<const char*, 6> kDishes = {"Mafe", "Yassa", "Thieb", "Pastels", "Bissap", "Fataya"};
constexpr std::array<const char*, 3> kMethods = {"especes", "carte", "mobile_money"};

// An order of two lines, paid in one payment and stamped ready ten minutes after its creation,
// all at `at`; of today's, one in ten is still in the kitchen and unpaid.
void add_order(db::Database& db, const std::string& id, Instant at, int n, bool today) {
  const auto created = to_rfc3339(at);
  const bool paid = !today || n % 10 != 0;
  db::exec(db,
           "INSERT INTO orders (id, order_number, source, status, total, created_at, updated_at) "
           "VALUES (?, ?, ?, ?, 3000, ?, ?)",
           id, id, n % 3 == 0 ? "caisse" : "serveur", paid ? "paid" : "preparing", created, created);
  for (int line = 0; line < 2; ++line) {
    db::exec(db,
             "INSERT INTO order_items (id, order_id, name_snapshot, price_snapshot, quantity, status, created_at) "
             "VALUES (?, ?, ?, 1500, 1, ?, ?)",
             id + "-" + std::to_string(line), id, kDishes[static_cast<std::size_t>(n + line) % kDishes.size()],
             paid ? "served" : "preparing", created);
  }
  db::exec(db,
           "INSERT INTO order_status_history (id, order_id, from_status, to_status, created_at) VALUES (?, ?, "
           "'preparing', 'ready', ?)",
           id + "-ready", id, to_rfc3339(at + std::chrono::minutes(10)));
  if (paid) {
    db::exec(db, "INSERT INTO payments (id, order_id, method, amount, created_at) VALUES (?, ?, ?, 3000, ?)",
             id + "-pay", id, kMethods[static_cast<std::size_t>(n) % kMethods.size()], created);
  }
}

// `count` orders spread evenly from `from` to `to`, in one transaction.
void add_orders(const AppState& state, const std::string& prefix, int count, Instant from, Instant to, bool today) {
  auto tx = db::Transaction::write(*state.pool);
  const auto step = (to - from) / (count + 1);
  for (int n = 1; n <= count; ++n) add_order(tx.db(), prefix + std::to_string(n), from + step * n, n, today);
  tx.commit();
}

Samples dashboards(std::uint16_t port, const test::HeaderList& headers, std::chrono::milliseconds duration) {
  const std::array<std::string, 3> requests = {http_request("GET", "/api/dashboard/overview", headers),
                                               http_request("GET", "/api/dashboard/operations", headers),
                                               http_request("GET", "/api/dashboard/stock-alerts", headers)};
  std::atomic<std::size_t> next{0};
  return run_load({.port = port,
                   .request = requests[0],
                   .connections = kDashboardConnections,
                   .duration = duration,
                   .next_request = [&] { return requests[next++ % requests.size()]; }});
}

}  // namespace

void dashboard_scenario(const AppState& state, std::uint16_t port, const test::HeaderList& headers,
                        std::chrono::milliseconds duration) {
  const auto now = state.clock->now();
  const auto today = parse_rfc3339(local_day_bounds(now).start).value();
  add_orders(state, "bench-today-", kTodaysOrders, today, now, true);
  const auto without_history = dashboards(port, headers, duration);
  add_orders(state, "bench-earlier-", kEarlierOrders, today - std::chrono::days(100), today, false);
  const auto with_history = dashboards(port, headers, duration);
  print_against("dashboard", with_history, "the same dashboards before the 100k earlier orders", without_history,
                "ratio >= 0.5",
                with_history.errors == 0 && with_history.per_second() >= 0.5 * without_history.per_second());
}

}  // namespace zel::bench
