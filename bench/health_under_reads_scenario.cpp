/*
 * Times short requests on a live server while long reads load it, and compares each result with a
 * baseline taken in the same run. Each scenario starts a server, seeds its database, builds its
 * requests, and hands two callables to in_turns, which gives back one set of samples for each.
 * Load running beside the probe goes through std::async, and its samples or errors are gathered in
 * variables outside the callables. One scenario also divides processor time by the number of queue
 * reads, to set the route beside its handler and its SQL run in this process. Each ends in a
 * printed line holding the figures, the target and whether it was met.
 */
#include "health_under_reads_scenario.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "api/kitchen/queue.hpp"
#include "bench_server.hpp"
#include "cores.hpp"
#include "db/transaction.hpp"
#include "delivery_board_data.hpp"
#include "in_process_route.hpp"
#include "load.hpp"
#include "support/staff.hpp"

namespace zel::bench {
namespace {

constexpr int kReaders = 16;  // of each kind
constexpr int kHealthConnections = 8;
constexpr int kBoardConnections = 8;
// The health probe's share of the load generator is the same alone and beside the readers.
constexpr std::size_t kProbeCore = 0;
// Both kinds of long reads use this index, 32 connections together, so that their client work does
// not take time from the probe's core.
constexpr std::size_t kReadersCore = 1;
// Sending again as soon as answered, the probe kept its core always busy and timed its own queue,
// which grew with how busy the rest of the machine was (its CPU per request a quarter higher
// beside the readers, for the same requests). Paced, its core mostly waits, so it times the server.
constexpr std::chrono::microseconds kProbeInterval{1000};

// A menu of 40 dishes of two options each; 100 open orders in the kitchen's four statuses, each
// of 5 lines, the first at the table whose guest page is read.
constexpr const char* kQueueAndTable =
    "INSERT INTO menu_categories (id, name) VALUES ('hr-c', 'Cuisine');"
    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 39) "
    "INSERT INTO menu_items (id, category_id, name, description, price, sort_order, created_at) "
    "SELECT 'hr-m' || i, 'hr-c', 'Plat ' || i, 'Riz, sauce et legumes du jour', 9.5, i, 't0' FROM n;"
    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 79) "
    "INSERT INTO menu_item_options (id, menu_item_id, name, option_type, price_delta, sort_order) "
    "SELECT 'hr-o' || i, 'hr-m' || (i / 2), 'Option ' || i, 'sauce', 0.5, i % 2 FROM n;"
    "INSERT INTO table_zones (id, name) VALUES ('hr-z', 'Salle');"
    "INSERT INTO restaurant_tables (id, zone_id, number, qr_token, created_at) "
    "VALUES ('hr-t', 'hr-z', '1', 'hr-qr', '2026-01-01T00:00:00+00:00');"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
    "INSERT INTO orders (id, order_number, table_id, source, status, total, created_at, updated_at) "
    "SELECT 'hr-' || i, 'hr-' || i, CASE WHEN i = 1 THEN 'hr-t' END, 'serveur', "
    "CASE i % 4 WHEN 0 THEN 'sent' WHEN 1 THEN 'kitchen_accepted' WHEN 2 THEN 'preparing' ELSE 'ready' END, 47.5, "
    "printf('2026-12-15T10:%02d:%02d+00:00', i / 60, i % 60), '2026-12-15T10:00:00+00:00' FROM n;"
    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 499) "
    "INSERT INTO order_items (id, order_id, menu_item_id, name_snapshot, price_snapshot, quantity, status, created_at) "
    "SELECT 'hr-' || (i / 5 + 1) || '-' || (i % 5), 'hr-' || (i / 5 + 1), 'hr-m' || (i % 5), 'Plat', 9.5, 1, "
    "'pending', '2026-12-15T10:00:00+00:00' FROM n;";

// The last part must equal the qr_token seeded above. That table holds order hr-1, whose status is
// kitchen_accepted since 1 % 4 = 1, so the page has an open order to show.
constexpr const char* kGuestPage = "/api/client/table/hr-qr";

// Processor time of the whole process, with the load generator's threads and those already ended.
// It only grows, so callers take the difference of two readings.
double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // Joins whole seconds and microseconds: 2 s and 500,000 us give 2.5.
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
    // The directory's name is the thread's id, kept as text because cpu_seconds_of puts it back
    // into a path.
    ids.push_back(entry.path().filename().string());
  }
  return ids;
}

// User and system time of those threads so far.
double cpu_seconds_of(const std::vector<std::string>& threads) {
  // The kernel counts these times in clock ticks; at 100 ticks a second, 250 ticks are 2.5 s.
  // Being static, the rate is asked for once.
  static const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  double total = 0;
  for (const auto& id : threads) {
    std::ifstream stat("/proc/self/task/" + id + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The thread's name stands in parentheses and may itself hold spaces or parentheses, so fields
    // can be counted only from the last closing one.
    const auto after_name = text.rfind(')');
    // A thread that has gone adds nothing, not even the time it had in an earlier reading, so
    // differences hold for threads that live through the whole measure.
    if (after_name == std::string::npos) continue;  // ended since
    // Two characters on, past the parenthesis and the space, the first word is the state.
    std::istringstream fields(text.substr(after_name + 2));
    std::string skipped;
    // These are fields 3 to 13 of the line, which leaves the stream at 14 and 15, the user and
    // system times.
    for (int i = 0; i < 11; ++i) fields >> skipped;  // from the state to cmajflt
    // Zero at the start, so that a line cut short adds nothing to the total.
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
    // Declared after the lease, so the columns are destroyed before the statement is given back.
    std::vector<SQLite::Column> columns;  // taken on the first row, they read every row
    while (statement.executeStep()) {
      // Fills the vector on the first row only: with 12 columns it runs from 0 to 11, then starts
      // at 12 on later rows and does nothing.
      for (int i = static_cast<int>(columns.size()); i < statement.getColumnCount(); ++i) {
        columns.push_back(statement.getColumn(i));
      }
      for (const auto& column : columns) {
        if (column.isText()) {
          // Length plus first byte, so the text itself is fetched and not just measured; an empty
          // text adds 0 through its terminator.
          seen += static_cast<std::size_t>(column.getBytes()) + static_cast<unsigned char>(*column.getText());
        } else if (column.isFloat()) {
          seen += static_cast<std::size_t>(column.getDouble() > 0);
        } else {
          // Integers come here, and nulls too, which read as 0.
          seen += static_cast<std::size_t>(column.getInt64());
        }
      }
    }
  }
  // The sum means nothing as a number; the caller uses it to tell that rows were read.
  return seen;
}

// One of the two kinds of long reads, at kReaders connections.
Samples long_reads(std::uint16_t port, const std::string& request, std::chrono::milliseconds share) {
  return run_load(
      {.port = port, .request = request, .connections = kReaders, .duration = share, .generator_core = kReadersCore});
}

// Needs at least one sample, as an empty set would divide zero by zero. The order of the samples
// does not matter.
double mean_us(const Samples& samples) {
  double total = 0;
  for (const double us : samples.latencies_us) total += us;
  return total / static_cast<double>(samples.latencies_us.size());
}

}  // namespace

void health_under_reads_scenario(std::chrono::milliseconds duration) {
  const BenchServer server;
  test::run_sql(server.state(), kQueueAndTable);
  const auto health = http_request("GET", "/api/health");
  const auto queue = http_request("GET", "/api/kitchen/orders", server.admin());
  const auto guest = http_request("GET", kGuestPage);
  // The same load serves alone and beside the readers, so the readers are the only difference
  // between the two results.
  const auto health_load = [&](std::chrono::milliseconds share) {
    return run_load({.port = server.port(),
                     .request = health,
                     .connections = kHealthConnections,
                     .duration = share,
                     .generator_core = kProbeCore,
                     .interval = kProbeInterval});
  };
  const auto queue_load = [&](std::chrono::milliseconds share) { return long_reads(server.port(), queue, share); };
  const auto guest_load = [&](std::chrono::milliseconds share) { return long_reads(server.port(), guest, share); };

  // Kept outside the callable, which can return only the probe's samples, and added to at each
  // turn.
  Samples queue_beside;
  Samples guest_beside;
  const auto [beside_reads, alone] = in_turns(
      [&](std::chrono::milliseconds share) {
        // The async policy starts the readers at once on threads of their own; a deferred call
        // would run only at get(), after the probe had finished.
        auto queue_readers = std::async(std::launch::async, queue_load, share);
        auto guest_readers = std::async(std::launch::async, guest_load, share);
        auto probe = health_load(share);
        // Only errors are kept from these readers: the queue's printed figures come from the
        // second measure below, where it is read without the probe.
        queue_beside.errors += queue_readers.get().errors;
        guest_beside.errors += guest_readers.get().errors;
        return probe;
      },
      health_load, duration);

  // Built once before the turns, so that its set-up stays out of the handler's times.
  const InProcessRoute handler(server.state(), "/api/kitchen/orders", server.admin());

  // The queue's CPU in turns with its SQL alone and its handler alone, so that the machine's
  // load weighs on all three alike.
  const auto server_threads = live_threads();
  // Two sums over the same turns: the process's includes the load generator, the server's covers
  // only the threads listed above.
  double process_cpu = 0;
  double server_cpu = 0;
  Samples handler_samples;
  std::size_t sink = 0;
  const auto [reads, sql] = in_turns(
      [&](std::chrono::milliseconds share) {
        // Differences around the load alone, because the in-process turns in between also spend
        // this process's time and must not be charged to the queue's requests.
        const double process_before = cpu_seconds();
        const double server_before = cpu_seconds_of(server_threads);
        auto samples = queue_load(share);
        process_cpu += cpu_seconds() - process_before;
        server_cpu += cpu_seconds_of(server_threads) - server_before;
        return samples;
      },
      [&](std::chrono::milliseconds share) {
        // The handler and the SQL take half a share each, so together they last as long as one
        // turn of the queue over HTTP.
        const auto part = run_in_process([&] { handler.answer(); }, 1, share / 2);
        // Gathered by hand since the callable returns the SQL's samples. They stay unsorted, which
        // is enough for a mean.
        handler_samples.latencies_us.insert(handler_samples.latencies_us.end(), part.latencies_us.begin(),
                                            part.latencies_us.end());
        return run_in_process([&] { sink += step_queue_sql(*server.state().pool); }, 1, share / 2);
      },
      duration);
  // Every turn adds to the sum, so zero means the statements returned nothing, and the SQL's time
  // would be that of an empty queue.
  if (sink == 0) throw std::runtime_error("the queue read no rows");
  // Seconds for the whole measure to microseconds a request: 2 s over 10,000 reads is 200 us.
  const auto per_read_us = [&](double seconds) {
    return seconds * 1e6 / static_cast<double>(reads.latencies_us.size());
  };
  const double cpu_per_read_us = per_read_us(process_cpu);
  const double server_cpu_per_read_us = per_read_us(server_cpu);
  // Means, not percentiles, to match the processor time per request, which is itself a total over
  // a count.
  const double sql_us = mean_us(sql);
  const double in_process_us = mean_us(handler_samples);

  // Printed but not judged: the probe is paced, so its rate follows the interval more than the
  // server's speed. The p99 ratio below decides.
  const double ratio = beside_reads.per_second() / alone.per_second();
  const double p99_ratio = beside_reads.percentile_us(0.99) / alone.percentile_us(0.99);
  // With a handler at 200 us, the server's threads may spend up to 300 us a request. The process's
  // figure is left out of the test because it includes the generator.
  const bool met = beside_reads.errors == 0 && queue_beside.errors == 0 && guest_beside.errors == 0 &&
                   reads.errors == 0 && p99_ratio <= 2 && server_cpu_per_read_us <= 1.5 * in_process_us;
  // Ratios are rounded for printing only; a p99 ratio of 2.004 prints as 2 but does not meet the
  // target.
  print({{"scenario", "health_under_reads"},
         {"server", figures(beside_reads)},
         {"baseline", {{"name", "GET /api/health alone, same server and connections"}, {"figures", figures(alone)}}},
         {"ratio", std::round(ratio * 100) / 100},
         {"p99_ratio", std::round(p99_ratio * 100) / 100},
         {"reader_errors", queue_beside.errors + guest_beside.errors},
         {"queue", figures(reads)},
         {"queue_server_cpu_us_per_request", std::round(server_cpu_per_read_us)},
         {"queue_process_cpu_us_per_request", std::round(cpu_per_read_us)},
         {"queue_handler_in_process_us", std::round(in_process_us)},
         {"queue_sql_in_process_us", std::round(sql_us)},
         {"target",
          "p99 <= 2x alone at 8 connections each asking once a millisecond, beside 16 kitchen and 16 guest-page "
          "readers; queue server CPU <= 1.5x its handler in-process (the server's threads alone; the process's "
          "includes the load generator; the handler is the same route answered on one thread, its SQL the same "
          "statements stepped and every column read, no JSON)"},
         {"met", met}});
}

void readers_priority_scenario(std::chrono::milliseconds duration) {
  using Priority = http::WorkPool::Priority;
  for (const auto priority : {Priority::Background, Priority::Normal}) {
    auto threads = server_threads();
    // Set before the server is built, since it takes its thread settings at construction; hence a
    // new server for each priority.
    threads.read_priority = priority;
    const BenchServer server(threads);
    test::run_sql(server.state(), kQueueAndTable);
    const auto table = http_request("GET", "/api/tables/hr-t", server.admin());
    const auto queue = http_request("GET", "/api/kitchen/orders", server.admin());
    const auto guest = http_request("GET", kGuestPage);
    const auto probe = [&](std::chrono::milliseconds share) {
      return run_load({.port = server.port(),
                       .request = table,
                       .connections = 1,
                       .duration = share,
                       .generator_core = kProbeCore,
                       .interval = kProbeInterval});
    };

    // Created after the seeding and kept to the end of the pass, so the loops run during the
    // baseline too and the ratio shows the readers' effect alone.
    const BusyCores busy;
    Samples queue_reads;
    Samples guest_reads;
    const auto [beside_reads, alone] = in_turns(
        [&](std::chrono::milliseconds share) {
          auto queue_part = std::async(std::launch::async, long_reads, server.port(), queue, share);
          auto guest_part = std::async(std::launch::async, long_reads, server.port(), guest, share);
          auto probed = probe(share);
          // Latencies are kept here, not just errors, since the line prints full figures for both
          // kinds of readers.
          queue_reads.add(queue_part.get());
          guest_reads.add(guest_part.get());
          return probed;
        },
        probe, duration);
    // Joined from several turns, the latencies are put back in ascending order before figures()
    // gets them.
    std::sort(queue_reads.latencies_us.begin(), queue_reads.latencies_us.end());
    std::sort(guest_reads.latencies_us.begin(), guest_reads.latencies_us.end());

    // Takes the last latency as the slowest, so the samples must be sorted.
    const auto slowest_ms = [](const Samples& samples) {
      // To a tenth of a millisecond: 12,345 us becomes 123 tenths, then 12.3 ms. No samples give
      // 0.
      return samples.latencies_us.empty() ? 0 : std::round(samples.latencies_us.back() / 100) / 10;
    };
    const double p99_ratio = beside_reads.percentile_us(0.99) / alone.percentile_us(0.99);
    // The 100 ms limit is tested on the rounded value, so 100,040 us counts as 100.0 and passes.
    const bool met = beside_reads.errors == 0 && alone.errors == 0 && queue_reads.errors == 0 &&
                     guest_reads.errors == 0 && p99_ratio <= 2 && slowest_ms(beside_reads) <= 100;
    print({{"scenario", "readers_priority"},
           {"readers", priority == Priority::Background ? "SCHED_IDLE" : "SCHED_OTHER"},
           {"busy_loops", busy.count()},
           {"server", figures(beside_reads)},
           {"slowest_ms", slowest_ms(beside_reads)},
           {"baseline",
            {{"name", "GET /api/tables/:id alone, same server, connection and busy loops"},
             {"figures", figures(alone)},
             {"slowest_ms", slowest_ms(alone)}}},
           {"p99_ratio", std::round(p99_ratio * 100) / 100},
           {"queue", figures(queue_reads)},
           {"guest_page", figures(guest_reads)},
           {"target",
            "p99 <= 2x alone and no answer over 100 ms, at 1 connection asking once a millisecond (a staff "
            "member's read of one table, inline: the caller from the accounts cache, the row through the pool), "
            "beside 16 kitchen and 16 guest-page readers, with a busy loop of ordinary priority on each server core"},
           {"met", met}});
  }
}

void guest_page_scenario(std::chrono::milliseconds duration) {
  const BenchServer server;
  test::run_sql(server.state(), kQueueAndTable);
  const auto page = http_request("GET", kGuestPage);
  const InProcessRoute in_process(server.state(), kGuestPage, {});
  in_process.answer();  // the first scan opens the table's guest session
  // Both sides run 16 at a time, connections on one and threads on the other, so the rates compare
  // at equal parallelism.
  const auto [real, baseline] = in_turns(
      [&](std::chrono::milliseconds share) {
        return run_load({.port = server.port(), .request = page, .connections = kReaders, .duration = share});
      },
      [&](std::chrono::milliseconds share) { return run_in_process([&] { in_process.answer(); }, kReaders, share); },
      duration);
  // If the route in-process answers 4,000 a second, HTTP must reach 2,000.
  print_against("guest_page", real, "the same route answered in-process, one thread per connection", baseline,
                "ratio >= 0.5", real.errors == 0 && real.per_second() >= 0.5 * baseline.per_second());
}

void health_beside_board_scenario(std::chrono::milliseconds duration) {
  const BenchServer server;
  arrange_delivery_board(server.state());
  const auto health = http_request("GET", "/api/health");
  const auto board = http_request("GET", "/api/delivery/orders", server.admin());
  // No interval is given here, unlike the first scenario, so the rate can fall when the server
  // slows, and the ratio of rates is what the target judges.
  const auto health_load = [&](std::chrono::milliseconds share) {
    return run_load({.port = server.port(),
                     .request = health,
                     .connections = kBoardConnections,
                     .duration = share,
                     .generator_core = kProbeCore});
  };
  Samples readers;
  const auto [beside, alone] = in_turns(
      [&](std::chrono::milliseconds share) {
        auto reading = std::async(std::launch::async, [&] {
          return run_load({.port = server.port(),
                           .request = board,
                           .connections = kBoardConnections,
                           .duration = share,
                           .generator_core = kReadersCore});
        });
        auto probe = health_load(share);
        // get() waits for the readers to finish, so one turn's load never runs on into the next,
        // which may be the baseline.
        readers.add(reading.get());
        return probe;
      },
      health_load, duration);
  std::sort(readers.latencies_us.begin(), readers.latencies_us.end());
  // With 10,000 answers a second alone, 8,000 beside the board still meet the target.
  const double ratio = beside.per_second() / alone.per_second();
  print({{"scenario", "health_beside_board"},
         {"server", figures(beside)},
         {"baseline", {{"name", "GET /api/health alone, same server and connections"}, {"figures", figures(alone)}}},
         {"ratio", std::round(ratio * 100) / 100},
         {"board", figures(readers)},
         {"target", "ratio >= 0.8 beside 8 delivery-board readers"},
         {"met", beside.errors == 0 && readers.errors == 0 && ratio >= 0.8}});
}

}  // namespace zel::bench
