#pragma once
// The periodic check of the restaurant's data that raises and resolves smart alerts: low
// stock, late kitchen orders, heavy losses of the UTC day, delivery orders waiting for a driver
// or out too long, and the day's reservations about to arrive or late.

#include "alerts/create_alert.hpp"

namespace zel::alerts {

// One pass of every rule at the clock's time, for the background loop. Never throws: a failed
// read counts as no rows (or 0, or the default setting), and the pass goes on.
void scan_alerts(const events::Env& env);

}  // namespace zel::alerts
