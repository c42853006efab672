#include "health_under_reads_scenario.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "api/kitchen/queue.hpp"
#include "api/routes.hpp"
#include "bench_server.hpp"
#include "db/transaction.hpp"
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
    "printf('2026-12-15T10:%02d:%02d+00:00', i / 60, i % 60), '2026-12-15T10:00:00+00:00' FROM n;"
    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 499) "
    "INSERT INTO order_items (id, order_id, menu_item_id, name_snapshot, price_snapshot, quantity, status, created_at) "
    "SELECT 'hr-' || (i / 5 + 1) || '-' || (i % 5), 'hr-' || (i / 5 + 1), 'hr-m', 'Plat', 9.5, 1, 'pending', "
    "'2026-12-15T10:00:00+00:00' FROM n;";

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The process's threads alive now. Taken once the server has answered both kinds of request,
// they are the server's: the load generator's threads come and go with each measure.
std::vector<std::string> live_threads() {
  std::vector<std::string> ids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    ids.push_back(entry.path().filename().string());
  }
  return ids;
}

// User and system time of those threads so far.
double cpu_seconds_of(const std::vector<std::string>& threads) {
  static const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  double total = 0;
  for (const auto& id : threads) {
    std::ifstream stat("/proc/self/task/" + id + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto after_name = text.rfind(')');
    if (after_name == std::string::npos) continue;  // ended since
    std::istringstream fields(text.substr(after_name + 2));
    std::string skipped;
    for (int i = 0; i < 11; ++i) fields >> skipped;  // from the state to cmajflt
    double user = 0;
    double system = 0;
    fields >> user >> system;
    total += (user + system) / ticks;
  }
  return total;
}

// The queue's two statements as the route runs them (cached, on one read snapshot), every
// column of every row read by position, without records or JSON.
std::size_t step_queue_sql(db::Pool& pool) {
  auto tx = db::Transaction::read(pool);
  std::size_t seen = 0;
  for (const char* sql : {api::kQueueOrders, api::kQueueLines}) {
    auto lease = tx.db().statements().take(sql);
    auto& statement = *lease;
    std::vector<SQLite::Column> columns;  // taken on the first row, they read every row
    while (statement.executeStep()) {
      for (int i = static_cast<int>(columns.size()); i < statement.getColumnCount(); ++i) {
        columns.push_back(statement.getColumn(i));
      }
      for (const auto& column : columns) {
        if (column.isText()) {
          seen += static_cast<std::size_t>(column.getBytes()) + static_cast<unsigned char>(*column.getText());
        } else if (column.isFloat()) {
          seen += static_cast<std::size_t>(column.getDouble() > 0);
        } else {
          seen += static_cast<std::size_t>(column.getInt64());
        }
      }
    }
  }
  tx.commit();
  return seen;
}

double mean_us(const Samples& samples) {
  double total = 0;
  for (const double us : samples.latencies_us) total += us;
  return total / static_cast<double>(samples.latencies_us.size());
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

  const auto router = api::build_router(server.state());
  http::Request request;
  request.method = "GET";
  request.path = "/api/kitchen/orders";
  for (const auto& [name, value] : server.admin()) request.headers.add(name, value);
  const auto handler_once = [&] {
    auto copy = request;
    auto response = router.dispatch(copy);
    if (response.deferred) response = response.deferred->work();
    if (response.status != 200) throw std::runtime_error("queue refused");
  };

  // The queue's CPU in turns with its SQL alone and its handler alone, so that the machine's
  // load weighs on all three alike.
  const auto server_threads = live_threads();
  double process_cpu = 0;
  double server_cpu = 0;
  Samples handler;
  std::size_t sink = 0;
  const auto [reads, sql] = in_turns(
      [&](std::chrono::milliseconds share) {
        const double process_before = cpu_seconds();
        const double server_before = cpu_seconds_of(server_threads);
        auto samples = queue_load(share);
        process_cpu += cpu_seconds() - process_before;
        server_cpu += cpu_seconds_of(server_threads) - server_before;
        return samples;
      },
      [&](std::chrono::milliseconds share) {
        const auto part = run_in_process(handler_once, 1, share / 2);
        handler.latencies_us.insert(handler.latencies_us.end(), part.latencies_us.begin(), part.latencies_us.end());
        return run_in_process([&] { sink += step_queue_sql(*server.state().pool); }, 1, share / 2);
      },
      duration);
  if (sink == 0) throw std::runtime_error("the queue read no rows");
  const auto per_read_us = [&](double seconds) {
    return seconds * 1e6 / static_cast<double>(reads.latencies_us.size());
  };
  const double cpu_per_read_us = per_read_us(process_cpu);
  const double server_cpu_per_read_us = per_read_us(server_cpu);
  const double sql_us = mean_us(sql);
  const double in_process_us = mean_us(handler);

  const double ratio = beside_reads.per_second() / alone.per_second();
  const bool met = beside_reads.errors == 0 && reads.errors == 0 && beside_reads.percentile_us(0.99) < 10000 &&
                   ratio >= 0.8 && server_cpu_per_read_us <= 2 * sql_us;
  print({{"scenario", "health_under_reads"},
         {"server", figures(beside_reads)},
         {"baseline", {{"name", "GET /api/health alone, same server and connections"}, {"figures", figures(alone)}}},
         {"ratio", std::round(ratio * 100) / 100},
         {"queue", figures(reads)},
         {"queue_server_cpu_us_per_request", std::round(server_cpu_per_read_us)},
         {"queue_process_cpu_us_per_request", std::round(cpu_per_read_us)},
         {"queue_handler_in_process_us", std::round(in_process_us)},
         {"queue_sql_in_process_us", std::round(sql_us)},
         {"target",
          "health p99 < 10000 us, ratio >= 0.8, queue server CPU <= 2x its SQL in-process (the server's threads "
          "alone; the process's includes the load generator; the SQL is the same statements stepped and every "
          "column read, no JSON, on one thread)"},
         {"met", met}});
}

}  // namespace zel::bench
