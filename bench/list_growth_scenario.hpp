#pragma once

#include <chrono>

namespace zel::bench {

// The order list's first page, the table board and the guest page at 16 connections over
// 1,000 orders, then again once 99,000 earlier orders are added. On a server of its own.
void list_growth_scenario(std::chrono::milliseconds duration);

}  // namespace zel::bench
