#pragma once
// A board every screen polls, answered from its kept reply, beside a bare Beast server writing
// the same bytes on as many connections and I/O threads: the ratio is what the program adds to
// writing the reply over HTTP (routing, the guard, the turn through the readers' pool that keeps
// pollers from crowding the I/O threads, the kept reply's copy). Then the same route answered
// in-process, without sockets, which shows what the sockets themselves cost.

#include <chrono>
#include <cstdint>

#include "state/app_state.hpp"
#include "support/http_client.hpp"

namespace zel::bench {

struct KeptBoard {
  const char* scenario;
  std::string target;  // GET of that path
  test::HeaderList headers;
  int connections = 16;
};

void kept_board_scenario(const AppState& state, std::uint16_t port, const KeptBoard& board,
                         std::chrono::milliseconds duration);

}  // namespace zel::bench
