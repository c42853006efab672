/*
 * Fetches the board once over HTTP and hands that body to the bare server, so both sides write the
 * same bytes. The program is then loaded twice, in turns with the bare server and in turns with
 * the in-process route; the first comparison has a pass mark, the second is printed for
 * information.
 */
#include "kept_board_scenario.hpp"

#include <stdexcept>
#include <string>

#include "bare_server.hpp"
#include "bench_server.hpp"
#include "in_process_route.hpp"
#include "load.hpp"

namespace zel::bench {

void kept_board_scenario(const AppState& state, std::uint16_t port, const KeptBoard& board,
                         std::chrono::milliseconds duration) {
  const auto reply = test::HttpClient(port).get(board.target, board.headers);
  if (reply.status != 200) throw std::runtime_error(board.target + " answered " + std::to_string(reply.status));
  const BareServer bare(server_threads().io, 0, reply.body);
  const auto wire = http_request("GET", board.target, board.headers);
  // `on` is copied because the inner lambda outlives this call; `wire` and `board` stay
  // referenced, as they last until the scenario ends.
  const auto load_on = [&](std::uint16_t on) {
    return [&, on](std::chrono::milliseconds share) {
      return run_load({.port = on, .request = wire, .connections = board.connections, .duration = share});
    };
  };
  const auto [real, written] = in_turns(load_on(port), load_on(bare.port()), duration);
  const auto bare_name = "bare Beast server writing the board's " + std::to_string(reply.body.size()) +
                         " bytes, same connections and I/O threads";
  // Against 40,000 bare replies a second, the program needs 20,000, and one error of its own fails
  // the line whatever the rate.
  print_against(board.scenario, real, bare_name.c_str(), written, "ratio >= 0.5",
                real.errors == 0 && real.per_second() >= 0.5 * written.per_second());

  const InProcessRoute in_process(state, board.target, board.headers);
  // The program is loaded anew rather than `real` reused, so both figures of this line come from
  // the same turns.
  const auto [again, answered] = in_turns(
      load_on(port),
      [&](std::chrono::milliseconds share) {
        return run_in_process([&] { in_process.answer(); }, board.connections, share);
      },
      duration);
  print_beside((std::string(board.scenario) + "_in_process").c_str(), again,
               "the same route and its kept reply answered in-process, one thread per connection", answered,
               "a copy in memory beside a request and its reply over a socket: what the sockets cost");
}

}  // namespace zel::bench
