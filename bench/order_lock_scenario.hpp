#pragma once

#include <chrono>

namespace zel::bench {

// Orders of 1, 10, 100 and 500 lines over a menu of 74 dishes with options and recipes, each at
// one connection: the time each holds the write lock, beside its own write's SQL (what the
// server ran on the writers' connection) replayed on one thread. On a server of its own.
void order_lock_scenario(std::chrono::milliseconds duration);

}  // namespace zel::bench
