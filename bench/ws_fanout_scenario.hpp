#pragma once

namespace zel::bench {

// An order POSTed to the server until the last of 500 WebSocket clients has its event, beside
// a bare Beast broadcaster POSTed the same event's bytes and writing them to as many. On a
// server of its own.
void ws_fanout_scenario();

}  // namespace zel::bench
