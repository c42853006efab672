#include "support/test_server.hpp"

#include "app/startup.hpp"

namespace zel::test {

TestServer::TestServer(std::shared_ptr<const Clock> clock)
    : TestServer(std::move(clock), [](const std::filesystem::path&) {}) {}

TestServer::TestServer(std::shared_ptr<const Clock> clock,
                       const std::function<void(const std::filesystem::path&)>& prepare)
    : state_((prepare(dir_.path()), build_app_state(dir_.path(), nullptr, kLanPort, std::move(clock)))),
      runtime_(std::make_unique<Runtime>(2, 8)),
      server_(std::make_unique<LanServer>(*runtime_, state_)) {
  server_->listen("127.0.0.1", 0);
}

TestServer::~TestServer() { stop(); }

void TestServer::stop() {
  server_->close();
  runtime_->stop();
  server_.reset();
}

void TestServer::restart() {
  stop();
  runtime_.reset();
  auto clock = state_.clock;
  state_ = AppState{};  // the old pool closes before the start-up opens the file again
  state_ = build_app_state(dir_.path(), nullptr, kLanPort, std::move(clock));
  runtime_ = std::make_unique<Runtime>(2, 8);
  server_ = std::make_unique<LanServer>(*runtime_, state_);
  server_->listen("127.0.0.1", 0);
}

}  // namespace zel::test
