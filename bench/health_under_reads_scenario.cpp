#include "health_under_reads_scenario.hpp"

#include <sys/resource.h>

#include <cmath>
#include <future>
#include <string>

#include "api/routes.hpp"
#include "bench_server.hpp"
#include "load.hpp"
#include "support/staff.hpp"

namespace zel::bench {
namespace {

constexpr int kReaders = 16;
constexpr int kHealthConnections = 64;

// 100 open orders in the kitchen's four statuses, each of 5 lines.
constexpr const char* kQueue =
    "INSERT INTO menu_categories (id, name) VALUES ('hr-c', 'Cuisine');"
    "INSERT INTO menu_items (id, category_id, name, price, created_at) VALUES ('hr-m', 'hr-c', 'Plat', 9.5, 't0');"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
    "INSERT INTO orders (id, order_number, source, status, total, created_at, updated_at) "
    "SELECT 'hr-' || i, 'hr-' || i, 'serveur', "
    "CASE i % 4 WHEN 0 THEN 'sent' WHEN 1 THEN 'kitchen_accepted' WHEN 2 THEN 'preparing' ELSE 'ready' END, 47.5, "
    "printf('2026-12-15T10:%02d:%02d.000000Z', i / 60, i % 60), '2026-12-15T10:00:00.000000Z' FROM n;"
    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 499) "
    "INSERT INTO order_items (id, order_id, menu_item_id, name_snapshot, price_snapshot, quantity, status, created_at) "
    "SELECT 'hr-' || (i / 5 + 1) || '-' || (i % 5), 'hr-' || (i / 5 + 1), 'hr-m', 'Plat', 9.5, 1, 'pending', "
    "'2026-12-15T10:00:00.000000Z' FROM n;";

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

void health_under_reads_scenario(std::chrono::milliseconds duration) {
  const BenchServer server;
  test::run_sql(server.state(), kQueue);
  const auto health = http_request("GET", "/api/health");
  const auto queue = http_request("GET", "/api/kitchen/orders", server.admin());
  const auto health_load = [&](std::chrono::milliseconds share) {
    return run_load({.port = server.port(), .request = health, .connections = kHealthConnections, .duration = share});
  };
  const auto queue_load = [&](std::chrono::milliseconds share) {
    return run_load({.port = server.port(), .request = queue, .connections = kReaders, .duration = share});
  };

  const auto [beside_reads, alone] = in_turns(
      [&](std::chrono::milliseconds share) {
        auto readers = std::async(std::launch::async, queue_load, share);
        auto probe = health_load(share);
        readers.get();
        return probe;
      },
      health_load, duration);

  const double cpu_before = cpu_seconds();
  const auto reads = queue_load(duration);
  const double cpu_per_read_us = (cpu_seconds() - cpu_before) * 1e6 / static_cast<double>(reads.latencies_us.size());

  const auto router = api::build_router(server.state());
  http::Request request;
  request.method = "GET";
  request.path = "/api/kitchen/orders";
  for (const auto& [name, value] : server.admin()) request.headers.add(name, value);
  const auto in_process = run_in_process(
      [&] {
        auto copy = request;
        auto response = router.dispatch(copy);
        if (response.deferred) response = response.deferred->work();
        if (response.status != 200) throw std::runtime_error("queue refused");
      },
      1, duration);
  double in_process_us = 0;
  for (const double us : in_process.latencies_us) in_process_us += us;
  in_process_us /= static_cast<double>(in_process.latencies_us.size());

  const double ratio = beside_reads.per_second() / alone.per_second();
  const bool met = beside_reads.errors == 0 && reads.errors == 0 && beside_reads.percentile_us(0.99) < 10000 &&
                   ratio >= 0.8 && cpu_per_read_us <= 2 * in_process_us;
  print({{"scenario", "health_under_reads"},
         {"server", figures(beside_reads)},
         {"baseline", {{"name", "GET /api/health alone, same server and connections"}, {"figures", figures(alone)}}},
         {"ratio", std::round(ratio * 100) / 100},
         {"queue", figures(reads)},
         {"queue_cpu_us_per_request", std::round(cpu_per_read_us)},
         {"queue_in_process_us", std::round(in_process_us)},
         {"target",
          "health p99 < 10000 us, ratio >= 0.8, queue CPU <= 2x in-process (process CPU, load generator "
          "included; in-process is the handler on one thread)"},
         {"met", met}});
}

}  // namespace zel::bench
