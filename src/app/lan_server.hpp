#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/runtime.hpp"
#include "http/server.hpp"
#include "state/app_state.hpp"

namespace zel {

// The HTTP and WebSocket interface of the shared state, served on one address and port.
class LanServer {
 public:
  LanServer(Runtime& runtime, AppState state, http::BodyTime body_time = {});

  // Opens the listener; throws boost::system::system_error when the port cannot be had.
  void listen(const std::string& address, std::uint16_t port);
  std::uint16_t port() const { return server_.port(); }
  void close() { server_.close(); }

 private:
  http::Server server_;
};

}  // namespace zel
