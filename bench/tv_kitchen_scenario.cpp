/*
 * Loads one route over sockets at 64 connections and, in alternating turns, answers it in-process
 * at the same concurrency. The route's in-process form is built once, before the turns, so its
 * construction is not timed.
 */
#include "tv_kitchen_scenario.hpp"

#include <string>

#include "in_process_route.hpp"
#include "load.hpp"

namespace zel::bench {

void tv_kitchen_scenario(const AppState& state, std::uint16_t port, std::chrono::milliseconds duration) {
  constexpr int kConnections = 64;
  const auto board = http_request("GET", "/api/tv/kitchen");
  const InProcessRoute in_process(state, "/api/tv/kitchen", {});
  const auto [tv, baseline] = in_turns(
      [&](std::chrono::milliseconds share) {
        return run_load({.port = port, .request = board, .connections = kConnections, .duration = share});
      },
      [&](std::chrono::milliseconds share) {
        return run_in_process([&] { in_process.answer(); }, kConnections, share);
      },
      duration);
  // At 100,000 in-process answers a second, the server needs 30,000 and no errors.
  print_against("tv_kitchen", tv, "the same route and its kept reply answered in-process, one thread per connection",
                baseline, "ratio >= 0.3", tv.errors == 0 && tv.per_second() >= 0.3 * baseline.per_second());
}

}  // namespace zel::bench
