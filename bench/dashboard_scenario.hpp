#pragma once

#include <chrono>
#include <cstdint>

#include "state/app_state.hpp"
#include "support/http_client.hpp"

namespace zel::bench {

// The three dashboards in turn at 16 connections over a day of 1,000 paid orders, then again
// once 100,000 orders of earlier days are in the tables.
void dashboard_scenario(const AppState& state, std::uint16_t port, const test::HeaderList& headers,
                        std::chrono::milliseconds duration);

}  // namespace zel::bench
