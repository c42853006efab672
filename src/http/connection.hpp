#pragma once
// One HTTP connection of the server (http/server.hpp): requests read one after another,
// answered in order, until the client or an error ends it, or a WebSocket takes it over.

#include <boost/asio/ip/tcp.hpp>

#include <memory>

#include "http/budget.hpp"
#include "http/server.hpp"

namespace zel::http {

struct ServerContext {
  Pools pools;
  Server::App app;
  std::shared_ptr<Budget> bodies;   // bytes
  std::shared_ptr<Budget> hashing;  // requests waiting for or on the hashing pool
};

// `slot` holds the connection's place under the server's cap until the socket is closed.
void serve_connection(boost::asio::ip::tcp::socket socket, std::shared_ptr<const ServerContext> context,
                      std::shared_ptr<const void> slot);

}  // namespace zel::http
