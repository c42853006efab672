#pragma once

#include <chrono>

namespace zel::bench {

// Orders the database refuses (a CHECK, an unknown table's reference, a full disk), each at one
// connection, beside a refused stock movement at one connection (an unknown item; on the full
// disk, a known one). On a server of its own: the full disk stops its writes.
void refused_orders_scenario(std::chrono::milliseconds duration);

}  // namespace zel::bench
