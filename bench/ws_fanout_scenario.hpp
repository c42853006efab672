#pragma once

namespace zel::bench {

// An order event to 500 WebSocket clients: the time until the last one has it, beside a bare
// Beast broadcaster writing the same bytes to as many. On a server of its own.
void ws_fanout_scenario();

}  // namespace zel::bench
