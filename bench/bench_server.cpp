/*
 * Sets up a complete server in this process on a port the system picks, sized to the cores that
 * the load generator leaves free.
 */
#include "bench_server.hpp"

#include <algorithm>

#include "app/startup.hpp"
#include "cores.hpp"
#include "support/staff.hpp"

namespace zel::bench {

Runtime::Threads server_threads() {
  auto threads = Runtime::for_this_machine();
  threads.io = std::max<std::size_t>(2, server_cores());
  threads.read = threads.io;
  return threads;
}

BenchServer::BenchServer(Runtime::Threads threads)
    : state_(build_app_state(dir_.path())),
      runtime_(threads),
      server_(runtime_, state_),
      admin_token_(test::token_for(state_, test::add_staff(state_, {.name = "Admin", .role = "admin"}))),
      admin_(test::bearer(admin_token_)) {
  server_.listen("127.0.0.1", 0);
}

BenchServer::~BenchServer() {
  // The server runs on the runtime, so it closes while those threads are still there.
  server_.close();
  runtime_.stop();
}

}  // namespace zel::bench
