/*
 * Measures staff orders with and without a concurrent flood of guest feedback on the same server.
 * During a flooded share the flood runs on another thread while the calling thread measures the
 * orders; the flood's own samples are gathered across shares and reported beside the result, with
 * the number of feedback rows stored.
 */
#include "feedback_flood_scenario.hpp"

#include <algorithm>
#include <cmath>
#include <future>

#include <nlohmann/json.hpp>

#include "db/statement.hpp"
#include "load.hpp"

namespace zel::bench {
namespace {

constexpr int kFloodConnections = 16;
constexpr const char* kFloodSource = "127.0.0.2";

// Counts the whole table, including rows stored before the scenario.
std::int64_t stored_feedback(const AppState& state) {
  auto connection = state.pool->acquire();
  return db::query_scalar<std::int64_t>(connection.db(), "SELECT COUNT(*) FROM feedback_entries");
}

}  // namespace

void feedback_flood_scenario(const AppState& state, std::uint16_t port, const std::string& order, int connections,
                             std::chrono::milliseconds duration) {
  const auto feedback =
      http_request("POST", "/api/client/feedback", {{"content-type", "application/json"}},
                   nlohmann::json{{"rating", 1}, {"quality_rating", 1}, {"comment", std::string(1000, 'x')}}.dump());
  const auto orders = [&](std::chrono::milliseconds share) {
    return run_load({.port = port, .request = order, .connections = connections, .duration = share});
  };
  Samples flood;
  const auto [flooded, alone] = in_turns(
      [&](std::chrono::milliseconds share) {
        // The async policy matters: a deferred call would only start at get(), after the orders
        // had been measured.
        auto flooding = std::async(std::launch::async, [&] {
          return run_load({.port = port,
                           .request = feedback,
                           .connections = kFloodConnections,
                           .duration = share,
                           .threads = 1,
                           .source = kFloodSource});
        });
        auto measured = orders(share);
        flood.add(flooding.get());
        return measured;
      },
      orders, duration);
  // The samples come from several shares, so they are put in ascending order before figures()
  // reads them.
  std::sort(flood.latencies_us.begin(), flood.latencies_us.end());
  // The target is checked on the exact ratio while the report rounds it: 0.796 prints as 0.8 and
  // is not met.
  const double ratio = flooded.per_second() / alone.per_second();
  print({{"scenario", "orders_under_feedback_flood"},
         {"server", figures(flooded)},
         {"baseline", {{"name", "POST /api/orders alone, same server and connections"}, {"figures", figures(alone)}}},
         {"flood",
          {{"from", kFloodSource},
           {"connections", kFloodConnections},
           {"figures", figures(flood)},
           {"stored", stored_feedback(state)}}},
         {"ratio", std::round(ratio * 100) / 100},
         {"target", "ratio >= 0.8"},
         {"met", flooded.errors == 0 && ratio >= 0.8}});
}

}  // namespace zel::bench
