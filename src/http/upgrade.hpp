#pragma once
// Handing a connection over to another protocol. Only the transport (src/http, src/ws) sees
// this; handlers build it through the WebSocket module.

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <functional>
#include <memory>

#include "http/message.hpp"

namespace zel::http {

// What the HTTP side gives up: the stream, with no time limit left on it, and what the
// client has sent behind its request.
struct Handover {
  boost::beast::tcp_stream stream;
  boost::beast::flat_buffer received;
  // Holds the connection's place under the server's cap; kept as long as the stream lives.
  std::shared_ptr<const void> slot;
};

struct Upgrade {
  // Runs on the connection's executor.
  std::function<void(Handover)> take_over;
};

inline Response upgrade_response(std::function<void(Handover)> take_over) {
  Response response;
  response.status = 101;
  response.upgrade = std::make_shared<const Upgrade>(Upgrade{std::move(take_over)});
  return response;
}

}  // namespace zel::http
