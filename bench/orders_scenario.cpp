/*
 * Runs create_order in-process and over HTTP for the same order body and prints each rate beside a
 * baseline. in_process and over_http yield runners that take a share of time, so in_turns and
 * print_against_replay can run them beside another piece of work. The SQL of one POST is recorded
 * into a SqlReplay that serves two of the comparisons. The last part reads process-wide counters
 * around two runs and divides the differences by the orders taken.
 */
#include "orders_scenario.hpp"

#include <algorithm>

#include "http/readers.hpp"
#include "load.hpp"
#include "orders/create.hpp"
#include "page_reads.hpp"
#include "state/engine_env.hpp"
#include "write_data.hpp"
#include "write_lines.hpp"

namespace zel::bench {

void orders_scenario(const AppState& state, const OrdersScenario& scenario, std::chrono::milliseconds duration) {
  const auto context = engine_env(state);
  const auto request = http::read_record_text<orders::CreateOrderDto>(scenario.body).value();
  const auto in_process = [&](std::chrono::milliseconds share) {
    return run_in_process([&] { orders::create_order(context, request, scenario.user_id); }, 1, share);
  };
  // Builds a runner for a given number of connections. The count is captured by copy because the
  // parameter is gone by the time the runner is called.
  const auto over_http = [&](int connections) {
    return [&, connections](std::chrono::milliseconds share) {
      return run_load(
          {.port = scenario.port, .request = scenario.request, .connections = connections, .duration = share});
    };
  };

  const auto [alone, raw] = in_turns(
      in_process, [&](std::chrono::milliseconds share) { return one_commit_rate(*state.pool, share); }, duration);
  print_beside("orders_in_process", alone, "one-row commits at synchronous FULL, same pool, one thread", raw,
               kOtherWorkNote);

  // Building the replay sends the request three times, once unrecorded and twice traced, so it
  // adds real orders. last_order_number lets the replayed statements continue the numbering after
  // them.
  SqlReplay replay(*state.pool, one_request(scenario.port, "POST", "/api/orders", scenario.body, scenario.headers),
                   last_order_number);
  print_against_replay("orders", over_http(scenario.connections), replay, state, duration);
  const auto [engine, sql] = in_turns(in_process, replay_turns(replay, state), duration);
  print_beside("orders_engine", engine, replay_baseline(replay), sql,
               "create_order in-process on one thread beside its own SQL: what the engine's code adds");

  constexpr int kFewConnections = 8;
  // The counters are running totals, so a reading is taken at each edge of a run; after_http
  // closes the HTTP run and opens the in-process one.
  const auto before_http = cost_counters();
  const auto few = over_http(kFewConnections)(duration);
  const auto after_http = cost_counters();
  print({{"scenario", "orders_p99"},
         {"connections", kFewConnections},
         {"server", figures(few)},
         {"note",
          "a figure, no target: the orders in flight wait in one line on the write lock, each for its own synced "
          "commit, so the last of them waits about as many orders' time"}});

  const auto alone_again = in_process(duration / 5);
  const auto after_alone = cost_counters();
  const auto per_order = [](const CostCounters& from, const CostCounters& to, const Samples& samples) {
    // At least 1, so a run without samples does not divide by 0. With 400 orders and 1200 pages
    // read between the two readings, page_reads_per_order is 3.
    const auto orders = static_cast<double>(std::max<std::size_t>(samples.latencies_us.size(), 1));
    return nlohmann::ordered_json{
        {"orders", samples.latencies_us.size()},
        {"page_reads_per_order", static_cast<double>(to.page_reads - from.page_reads) / orders},
        {"voluntary_switches_per_order",
         static_cast<double>(to.voluntary_switches - from.voluntary_switches) / orders}};
  };
  print({{"scenario", "orders_costs"},
         {"server", per_order(before_http, after_http, few)},
         {"connections", kFewConnections},
         {"baseline", "create_order in-process, one thread"},
         {"baseline_figures", per_order(after_http, after_alone, alone_again)},
         {"note", "pages read from the database and its log; switches of every thread, the generator's included"}});
}

}  // namespace zel::bench
