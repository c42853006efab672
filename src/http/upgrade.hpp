#pragma once
// Handing a connection over to another protocol. Only the transport (src/http, src/ws) sees
// this; handlers build it through the WebSocket module.

#include <boost/beast/core/tcp_stream.hpp>

#include <functional>
#include <memory>

#include "http/message.hpp"

namespace zel::http {

struct Upgrade {
  // Runs on the connection's executor; the stream has no time limit left on it.
  std::function<void(boost::beast::tcp_stream)> take_over;
};

inline Response upgrade_response(std::function<void(boost::beast::tcp_stream)> take_over) {
  Response response;
  response.status = 101;
  response.upgrade = std::make_shared<const Upgrade>(Upgrade{std::move(take_over)});
  return response;
}

}  // namespace zel::http
