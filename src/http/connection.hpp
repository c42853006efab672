#pragma once
// One HTTP connection of the server (http/server.hpp): requests read one after another,
// answered in order, until the client or an error ends it, or a WebSocket takes it over.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <memory>

#include "http/budget.hpp"
#include "http/hashing_queue.hpp"
#include "http/peer_slots.hpp"
#include "http/server.hpp"

namespace zel::http {

struct ServerContext {
  Pools pools;
  Server::App app;
  std::shared_ptr<BodyBudget> bodies;
  BodyTime body_time;
  std::shared_ptr<HashingQueue> hashing;
  std::shared_ptr<PeerSlots> large_replies;  // each peer's large file replies being written
};

// A socket bound to its I/O context's own executor, which one thread runs.
using Socket = boost::asio::ip::tcp::socket::rebind_executor<boost::asio::io_context::executor_type>::other;

// `slot` holds the connection's place under the server's cap until the socket is closed.
void serve_connection(Socket socket, std::shared_ptr<const ServerContext> context, std::shared_ptr<const void> slot);

}  // namespace zel::http
