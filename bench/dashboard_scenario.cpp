/*
 * Starts a server of its own, fills its database with a year of orders plus today's, then compares
 * the dashboard routes over HTTP with the same routes answered in-process. The data has to be in
 * place before the first measure, and requests and routes are built once so that the timed part
 * only picks the next one. Both sides walk the same list in the same rotation, so they answer the
 * same mix.
 */
#include "dashboard_scenario.hpp"

#include <array>
#include <atomic>
#include <memory>
#include <string>

#include "bench_server.hpp"
#include "common/clock.hpp"
#include "common/local_time.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "in_process_route.hpp"
#include "load.hpp"

namespace zel::bench {
namespace {

constexpr int kDashboardConnections = 16;
constexpr int kOrdersADay = 300;
constexpr int kHistoryDays = 365;
constexpr std::array<const char*, 3> kDashboards = {"/api/dashboard/overview", "/api/dashboard/operations",
                                                    "/api/dashboard/stock-alerts"};

// `count` orders of two lines each, the n-th created at `from` + n * `step` seconds, paid in one
// payment and stamped ready ten minutes later; when `unpaid_tenth`, one in ten is still in the
// kitchen and unpaid. Each table filled by one statement.
void add_orders(db::Database& db, const std::string& prefix, int count, std::int64_t from, std::int64_t step,
                bool unpaid_tenth) {
  // Numbers start at 1, not 0, so the first order falls at `from` + `step`; callers allow for
  // that.
  const std::string numbers =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) + ") ";
  // With the tenth left out, orders 10, 20, 30 and so on get no payment row and stay 'preparing',
  // as do their lines; with fewer than ten orders all are paid.
  const std::string paid = unpaid_tenth ? "(i % 10 != 0)" : "1";
  const std::string at = "strftime('%Y-%m-%dT%H:%M:%S+00:00', ?2 + i * ?3, 'unixepoch')";
  const std::string id = "?1 || i";
  // The same three values are bound to each statement: ?1 the id prefix, ?2 the start and ?3 the
  // step. Ids are derived from the prefix and the number, so the later tables can point at an
  // order without reading it back.
  const auto run = [&](const std::string& sql) { db::exec(db, sql.c_str(), prefix, from, step); };
  run(numbers + "INSERT INTO orders (id, order_number, source, status, total, created_at, updated_at) SELECT " + id +
      ", " + id + ", CASE WHEN i % 3 = 0 THEN 'caisse' ELSE 'serveur' END, CASE WHEN " + paid +
      " THEN 'paid' ELSE 'preparing' END, 3000, " + at + ", " + at + " FROM n");
  // The join with `line` gives two rows per order, '-0' and '-1', with neighbouring dishes; 2 x
  // 1500 makes the order's total of 3000.
  run(numbers +
      ", line(l) AS (VALUES (0), (1)) INSERT INTO order_items (id, order_id, name_snapshot, "
      "price_snapshot, quantity, status, created_at) SELECT " +
      id + " || '-' || l, " + id +
      ", CASE (i + l) % 6 WHEN 0 THEN 'Mafe' WHEN 1 THEN 'Yassa' WHEN 2 THEN 'Thieb' WHEN 3 THEN "
      "'Pastels' WHEN 4 THEN 'Bissap' ELSE 'Fataya' END, 1500, 1, CASE WHEN " +
      paid + " THEN 'served' ELSE 'preparing' END, " + at + " FROM n, line");
  run(numbers + "INSERT INTO order_status_history (id, order_id, from_status, to_status, created_at) SELECT " + id +
      " || '-ready', " + id +
      ", 'preparing', 'ready', strftime('%Y-%m-%dT%H:%M:%S+00:00', ?2 + i * ?3 + 600, 'unixepoch') FROM n");
  run(numbers + "INSERT INTO payments (id, order_id, method, amount, created_at) SELECT " + id + " || '-pay', " + id +
      ", CASE i % 3 WHEN 0 THEN 'especes' WHEN 1 THEN 'carte' ELSE 'mobile_money' END, 3000, " + at + " FROM n WHERE " +
      paid);
}

std::int64_t epoch_seconds(Instant at) {
  return std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
}

// A year of earlier days at kOrdersADay, then today's orders from midnight to now at the same
// pace, in one transaction.
void add_a_year(const AppState& state) {
  // The day starts at local midnight, taken from the server's own clock.
  const auto now = epoch_seconds(state.clock->now());
  const auto today = epoch_seconds(parse_rfc3339(local_day_bounds(state.clock->now()).start).value());
  constexpr std::int64_t kStep = 86'400 / kOrdersADay;
  db::write(*state.pool, [&](db::Database& db) {
    // One step is taken off the start because numbering begins at 1. With a step of 288 s, order 1
    // falls exactly 365 days before midnight and order 109,500 falls 288 s before it, so none
    // spills into today.
    add_orders(db, "bench-earlier-", kOrdersADay * kHistoryDays, today - 86'400LL * kHistoryDays - kStep, kStep, false);
    const auto todays = static_cast<int>(std::max<std::int64_t>(1, (now - today) / kStep));
    // Dividing by one more than the count keeps the last order from reaching past now: at noon,
    // 43,200 s give 150 orders 286 s apart, the last at 42,900 s. Just after midnight there is
    // still one order.
    add_orders(db, "bench-today-", todays, today, (now - today) / (todays + 1), true);
  });
}

}  // namespace

void dashboard_scenario(std::chrono::milliseconds duration) {
  const BenchServer server;
  add_a_year(server.state());
  std::array<std::string, kDashboards.size()> requests;
  std::array<std::unique_ptr<InProcessRoute>, kDashboards.size()> routes;
  for (std::size_t i = 0; i < kDashboards.size(); ++i) {
    requests[i] = http_request("GET", kDashboards[i], server.admin());
    routes[i] = std::make_unique<InProcessRoute>(server.state(), kDashboards[i], server.admin());
  }
  // Shared by the connections, hence atomic: each request takes the next number, and its remainder
  // picks the dashboard.
  std::atomic<std::size_t> next_wire{0};
  std::atomic<std::size_t> next_route{0};
  const auto [real, in_process] = in_turns(
      [&](std::chrono::milliseconds share) {
        return run_load({.port = server.port(),
                         .request = requests[0],
                         .connections = kDashboardConnections,
                         .duration = share,
                         .next_request = [&] { return requests[next_wire++ % requests.size()]; }});
      },
      [&](std::chrono::milliseconds share) {
        return run_in_process([&] { routes[next_route++ % routes.size()]->answer(); }, kDashboardConnections, share);
      },
      duration);
  print_against("dashboard", real, "the same three routes answered in-process, one thread per connection", in_process,
                "ratio >= 0.5", real.errors == 0 && real.per_second() >= 0.5 * in_process.per_second());
}

}  // namespace zel::bench
