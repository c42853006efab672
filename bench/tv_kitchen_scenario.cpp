#include "tv_kitchen_scenario.hpp"

#include <string>

#include "load.hpp"

namespace zel::bench {

void tv_kitchen_scenario(std::uint16_t port, const test::HeaderList& headers, std::chrono::milliseconds duration) {
  constexpr int kConnections = 64;
  const auto board = http_request("GET", "/api/tv/kitchen");
  const auto queue = http_request("GET", "/api/kitchen/orders", headers);
  auto load_of = [&](const std::string& wire) {
    return [&, wire](std::chrono::milliseconds share) {
      return run_load({.port = port, .request = wire, .connections = kConnections, .duration = share});
    };
  };
  const auto [tv, kitchen] = in_turns(load_of(board), load_of(queue), duration);
  print_against("tv_kitchen", tv, "GET /api/kitchen/orders on the same orders and connections", kitchen, "ratio >= 0.8",
                tv.errors == 0 && kitchen.errors == 0 && tv.per_second() >= 0.8 * kitchen.per_second());
}

}  // namespace zel::bench
