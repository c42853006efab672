#include "orders_scenario.hpp"

#include "http/readers.hpp"
#include "load.hpp"
#include "orders/create.hpp"
#include "state/engine_env.hpp"
#include "write_lines.hpp"

namespace zel::bench {

void orders_scenario(const AppState& state, const OrdersScenario& scenario, std::chrono::milliseconds duration) {
  const auto context = engine_env(state);
  const auto request = http::read_record_text<orders::CreateOrderDto>(scenario.body).value();
  const auto in_process = [&](std::chrono::milliseconds share) {
    return run_in_process([&] { orders::create_order(context, request, scenario.user_id); }, 1, share);
  };
  const auto over_http = [&](int connections) {
    return [&, connections](std::chrono::milliseconds share) {
      return run_load(
          {.port = scenario.port, .request = scenario.request, .connections = connections, .duration = share});
    };
  };

  const auto [alone, raw] = in_turns(
      in_process, [&](std::chrono::milliseconds share) { return one_commit_rate(*state.pool, share); }, duration);
  print_against("orders_in_process", alone, "one-row commits at synchronous FULL, same pool, one thread", raw,
                "ratio >= 0.5", alone.errors == 0 && alone.per_second() >= 0.5 * raw.per_second());

  const auto [real, baseline] = in_turns(over_http(scenario.connections), in_process, duration);
  print_against("orders", real, "create_order in-process, one thread", baseline, "ratio >= 0.8",
                real.errors == 0 && real.per_second() >= 0.8 * baseline.per_second());

  constexpr int kFewConnections = 8;
  const auto few = over_http(kFewConnections)(duration);
  print({{"scenario", "orders_p99"},
         {"connections", kFewConnections},
         {"server", figures(few)},
         {"target", "p99 < 10000 us"},
         {"met", few.errors == 0 && few.percentile_us(0.99) < 10000}});
}

}  // namespace zel::bench
