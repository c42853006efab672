#pragma once

#include <chrono>

namespace zel::bench {

// The lists and boards whose rows grow with the history, each at 16 connections on a server
// holding 100,000 orders (a quarter of them delivered deliveries) and 20,000 past waitlist
// parties, beside the same on a server holding 1,000 orders and 200 parties, the two in rotated
// rounds. On servers of their own.
void list_growth_scenario(std::chrono::milliseconds duration);

}  // namespace zel::bench
