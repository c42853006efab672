#pragma once
// GET /api/tv/kitchen at 64 connections on the kitchen scenario's open orders, beside the same
// route answered in-process: both sides answer from the board's kept reply whenever the route
// keeps one, so the ratio is the cost of the sockets and HTTP alone.

#include <chrono>
#include <cstdint>

#include "state/app_state.hpp"

namespace zel::bench {

void tv_kitchen_scenario(const AppState& state, std::uint16_t port, std::chrono::milliseconds duration);

}  // namespace zel::bench
