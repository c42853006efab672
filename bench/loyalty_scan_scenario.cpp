/*
 * Measures how much back-to-back alert scans slow down loyalty writes. The tables are filled once,
 * then in_turns alternates the same earn load with and without a scanner thread beside it. Both
 * sides draw phones from one counter, and a last line tells how many passes ran.
 */
#include "loyalty_scan_scenario.hpp"

#include <atomic>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "alerts/scan.hpp"
#include "load.hpp"
#include "state/engine_env.hpp"
#include "support/staff.hpp"

namespace zel::bench {
namespace {

// 100,000 orders, 1,000 of them late in the kitchen; 1,000 stock items, half of them low.
void arrange(const AppState& state) {
  test::run_sql(state,
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                "INSERT INTO orders (id, order_number, source, status, total, created_at, updated_at) "
                "SELECT 'scan-' || i, 'SCAN-' || i, 'serveur', CASE WHEN i % 100 = 0 THEN 'sent' ELSE 'paid' END, "
                "1000, '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z' FROM n");
  // An even i gives quantity 0 against a threshold of 1, which is low; an odd i gives 1 against
  // 0.5, which is not.
  test::run_sql(state,
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                "INSERT INTO stock_items (id, name, quantity, min_threshold, created_at) "
                "SELECT 'scan-item-' || i, 'Article ' || i, i % 2, 1 - i % 2 * 0.5, 't0' FROM n");
}

}  // namespace

void loyalty_scan_scenario(const AppState& state, std::uint16_t port, const test::HeaderList& headers, int connections,
                           std::chrono::milliseconds duration) {
  arrange(state);
  std::atomic<std::int64_t> phones{0};
  // Called from the load's threads, hence the atomic counter. It runs on across turns, so no phone
  // number comes back.
  const auto earn = [&] {
    return http_request("POST", "/api/loyalty/earn", headers,
                        fmt::format(R"({{"phone":"bench-{}","amount":2500}})", phones.fetch_add(1)));
  };
  const auto load = [&](std::chrono::milliseconds share) {
    return run_load(
        {.port = port, .request = earn(), .connections = connections, .duration = share, .next_request = earn});
  };
  std::atomic<std::int64_t> passes{0};
  const auto [with_scans, alone] = in_turns(
      [&](std::chrono::milliseconds share) {
        // The flag is read between passes, so the pass under way finishes first. Joining before
        // the turn ends keeps that pass out of the turn without scans, and keeps `done` alive
        // while the thread reads it.
        std::atomic<bool> done{false};
        std::thread scanner([&] {
          while (!done) {
            alerts::scan_alerts(engine_env(state));
            ++passes;
          }
        });
        auto samples = load(share);
        done = true;
        scanner.join();
        return samples;
      },
      load, duration);
  // If the load alone reaches 10,000 requests per second, the one with scans must reach 8,000,
  // without errors.
  print_against("loyalty_scan", with_scans, "the same load without scan passes", alone, "ratio >= 0.8",
                with_scans.errors == 0 && with_scans.per_second() >= 0.8 * alone.per_second());
  print({{"scenario", "loyalty_scan_passes"}, {"passes", passes.load()}});
}

}  // namespace zel::bench
