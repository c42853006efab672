#pragma once
// Staff orders while a device without any credential floods the guests' feedback from another
// address, beside the same orders alone on the same server and connections.

#include <chrono>
#include <cstdint>
#include <string>

#include "state/app_state.hpp"

namespace zel::bench {

// `order` is a whole POST /api/orders request with the staff's headers.
void feedback_flood_scenario(const AppState& state, std::uint16_t port, const std::string& order, int connections,
                             std::chrono::milliseconds duration);

}  // namespace zel::bench
