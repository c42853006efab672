#pragma once

#include <chrono>
#include <cstdint>

#include "state/app_state.hpp"
#include "support/http_client.hpp"

namespace zel::bench {

// 5,000 delivery cards, then the order-taking screen's search by phone over HTTP beside the
// same search and reply built in-process, at the same parallelism.
void customer_search_scenario(const AppState& state, std::uint16_t port, const test::HeaderList& headers,
                              std::chrono::milliseconds duration);

}  // namespace zel::bench
