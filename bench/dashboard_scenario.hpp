#pragma once

#include <chrono>

namespace zel::bench {

// The three dashboards in turn at 16 connections, on a server of its own holding a year of
// orders at 300 a day and today's so far, beside the same routes answered in-process.
void dashboard_scenario(std::chrono::milliseconds duration);

}  // namespace zel::bench
