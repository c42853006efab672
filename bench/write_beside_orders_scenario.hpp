#pragma once

#include <chrono>

namespace zel::bench {

// The one-row write (POST /api/setup/step) at one connection while 4 others send the largest
// orders the API accepts, each of the most lines with the longest notes, beside the same write
// alone. On a server of its own: the orders would swell the shared one.
void write_beside_orders_scenario(std::chrono::milliseconds duration);

}  // namespace zel::bench
