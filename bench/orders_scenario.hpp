#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "state/app_state.hpp"
#include "support/http_client.hpp"

namespace zel::bench {

// What one order costs: create_order in-process on one thread beside the bare one-commit rate of
// a pooled connection, POST /api/orders at `connections` beside its own SQL replayed in-process,
// create_order beside the same SQL, and the latencies at 8 connections.
struct OrdersScenario {
  std::uint16_t port = 0;
  std::string body;     // a CreateOrderDto
  std::string request;  // POST /api/orders of that body, with the staff's headers
  test::HeaderList headers;
  std::string user_id;  // the staff member the in-process orders are taken for
  int connections = 64;
};

void orders_scenario(const AppState& state, const OrdersScenario& scenario, std::chrono::milliseconds duration);

}  // namespace zel::bench
