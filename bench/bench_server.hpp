#pragma once
// A server of its own for a scenario whose data must not mix with the others': a fresh data
// folder, the program's state, runtime and LAN server on an ephemeral loopback port, and an
// administrator's headers.

#include <string>

#include "app/lan_server.hpp"
#include "app/runtime.hpp"
#include "state/app_state.hpp"
#include "support/http_client.hpp"
#include "support/temp_dir.hpp"

namespace zel::bench {

// The program's threads for the cores the bench leaves the server (bench/cores.hpp).
Runtime::Threads server_threads();

class BenchServer {
 public:
  explicit BenchServer(Runtime::Threads threads = server_threads());
  ~BenchServer();

  const AppState& state() const { return state_; }
  std::uint16_t port() const { return server_.port(); }
  const std::string& admin_token() const { return admin_token_; }
  const test::HeaderList& admin() const { return admin_; }

 private:
  test::TempDir dir_;
  AppState state_;
  Runtime runtime_;
  LanServer server_;
  std::string admin_token_;
  test::HeaderList admin_;
};

}  // namespace zel::bench
