#include "bench_server.hpp"

#include "app/startup.hpp"
#include "support/staff.hpp"

namespace zel::bench {

BenchServer::BenchServer()
    : state_(build_app_state(dir_.path())),
      runtime_(Runtime::for_this_machine()),
      server_(runtime_, state_),
      admin_token_(test::token_for(state_, test::add_staff(state_, {.name = "Admin", .role = "admin"}))),
      admin_(test::bearer(admin_token_)) {
  server_.listen("127.0.0.1", 0);
}

BenchServer::~BenchServer() {
  server_.close();
  runtime_.stop();
}

}  // namespace zel::bench
