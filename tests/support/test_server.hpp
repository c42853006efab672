#pragma once
// The real server, in-process, on an ephemeral loopback port with a fresh data folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/lan_server.hpp"
#include "app/runtime.hpp"
#include "state/app_state.hpp"
#include "support/http_client.hpp"
#include "support/temp_dir.hpp"

namespace zel::test {

class TestServer {
 public:
  // The server reads the time from `clock`.
  explicit TestServer(std::shared_ptr<const Clock> clock = std::make_shared<const SystemClock>());
  // The server on a data folder that `prepare` fills first, as one left by an earlier version,
  // giving request bodies `body_time` to come.
  TestServer(std::shared_ptr<const Clock> clock, const std::function<void(const std::filesystem::path&)>& prepare,
             http::BodyTime body_time = {});
  explicit TestServer(http::BodyTime body_time);
  ~TestServer();

  std::uint16_t port() const { return server_->port(); }
  const AppState& state() const { return state_; }
  const std::filesystem::path& data_dir() const { return dir_.path(); }
  HttpClient client() const { return HttpClient(port()); }
  Runtime& runtime() { return *runtime_; }

  // Stops the server and starts it again on the same data folder, as a restart of the
  // program would; the port changes.
  void restart();

 private:
  void stop();

  TempDir dir_;
  http::BodyTime body_time_;
  AppState state_;
  std::unique_ptr<Runtime> runtime_;
  std::unique_ptr<LanServer> server_;
};

}  // namespace zel::test
