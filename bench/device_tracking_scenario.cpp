/*
 * Measures the health route on the given server against a second one started here, with the same
 * router and CORS wrapping and on the same runtime. The tracker's write loop is started first, and
 * the second server is closed once both sides are measured.
 */
#include "device_tracking_scenario.hpp"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "api/route_table.hpp"
#include "app/loops.hpp"
#include "http/cors.hpp"
#include "http/server.hpp"

namespace zel::bench {

void device_tracking_scenario(const AppState& state, Runtime& runtime, std::uint16_t port, int connections,
                              std::chrono::milliseconds duration, Report report) {
  // The tracker's cost includes its writes, as in the program.
  std::vector<LoopSpec> writer;
  // Only this loop is started, picked by its exact name; if the name changed there, `writer` would
  // stay empty and the measure would lose the tracker's writes.
  for (auto& spec : background_loops()) {
    if (spec.name == "enregistrement des appareils") writer.push_back(std::move(spec));
  }
  spawn_loops(runtime, state, std::move(writer));

  auto router = std::make_shared<const http::Router>(api::build_router(state));
  http::Server untracked(runtime.io_contexts(), runtime.pools(),
                         http::with_cors([router](http::Request& request) { return router->dispatch(request); }));
  untracked.listen("127.0.0.1", 0);

  std::vector<std::string> requests;
  for (int i = 0; i < connections; ++i) {
    requests.push_back(http_request("GET", "/api/health", {{"user-agent", "bench-device-" + std::to_string(i)}}));
  }
  auto on = [&](std::uint16_t target) {
    // `target` is copied because the returned function outlives this call. Each share starts a new
    // count, so the user agents are again taken in turn from the first.
    return [&, target](std::chrono::milliseconds share) {
      auto next = std::make_shared<std::atomic<std::size_t>>(0);
      return run_load(
          {.port = target, .request = {}, .connections = connections, .duration = share, .next_request = [&, next] {
             return requests[next->fetch_add(1) % requests.size()];
           }});
    };
  };
  const auto [tracked, bare] = in_turns(on(port), on(untracked.port()), duration);
  report("device_tracking", tracked, "same server without the device tracker", bare, "ratio >= 0.9",
         tracked.per_second() >= 0.9 * bare.per_second());
  untracked.close();
}

}  // namespace zel::bench
