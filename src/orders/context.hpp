#pragma once
// What the engine's own transactions need: the pool, the clock, and where to announce changes
// once they are committed. The route layer builds it from the shared state.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "db/pool.hpp"

namespace zel::orders {

// A real-time event: its dotted name, the table it concerns (none for every screen) and its
// payload.
struct OrderEvent {
  std::string event;
  std::optional<std::string> table_id;
  nlohmann::json data;
};

struct Context {
  db::Pool& pool;
  const Clock& clock;
  std::function<void(OrderEvent)> publish;
  // Tells the screens that these guest sessions ended, after the change's events.
  std::function<void(const std::vector<std::string>&)> end_guest_sessions;
};

}  // namespace zel::orders
