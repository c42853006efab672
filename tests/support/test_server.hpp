#pragma once
// The real server, in-process, on an ephemeral loopback port with a fresh data folder.

#include <cstdint>
#include <memory>

#include "app/app_state.hpp"
#include "app/lan_server.hpp"
#include "app/runtime.hpp"
#include "support/http_client.hpp"
#include "support/temp_dir.hpp"

namespace zel::test {

class TestServer {
 public:
  TestServer();
  ~TestServer();

  std::uint16_t port() const { return server_->port(); }
  const AppState& state() const { return state_; }
  const std::filesystem::path& data_dir() const { return dir_.path(); }
  HttpClient client() const { return HttpClient(port()); }
  Runtime& runtime() { return *runtime_; }

 private:
  TempDir dir_;
  AppState state_;
  std::unique_ptr<Runtime> runtime_;
  std::unique_ptr<LanServer> server_;
};

}  // namespace zel::test
