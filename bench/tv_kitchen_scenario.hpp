#pragma once
// GET /api/tv/kitchen at 64 connections beside GET /api/kitchen/orders on the same open orders
// (those the kitchen scenario leaves), in turns in the same run.

#include <chrono>
#include <cstdint>

#include "support/http_client.hpp"

namespace zel::bench {

void tv_kitchen_scenario(std::uint16_t port, const test::HeaderList& headers, std::chrono::milliseconds duration);

}  // namespace zel::bench
