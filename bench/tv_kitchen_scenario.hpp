#pragma once
// GET /api/tv/kitchen at 64 connections beside GET /api/kitchen/orders on the same open orders
// (those the kitchen scenario leaves), in turns in the same run.

#include <chrono>
#include <cstdint>
#include <functional>

#include "load.hpp"
#include "support/http_client.hpp"

namespace zel::bench {

// The line's printer: scenario, figures, baseline's name and figures, target, met.
using ReportAgainst = std::function<void(const char*, const Samples&, const char*, const Samples&, const char*, bool)>;

void tv_kitchen_scenario(std::uint16_t port, const test::HeaderList& headers, std::chrono::milliseconds duration,
                         const ReportAgainst& report);

}  // namespace zel::bench
