#pragma once
// loyalty_scan: POST /api/loyalty/earn on distinct phones while smart-alert passes run back to
// back over 100,000 orders and 1,000 stock items, vs the same load without passes.

#include <chrono>
#include <cstdint>

#include "state/app_state.hpp"
#include "support/http_client.hpp"

namespace zel::bench {

void loyalty_scan_scenario(const AppState& state, std::uint16_t port, const test::HeaderList& headers, int connections,
                           std::chrono::milliseconds duration);

}  // namespace zel::bench
