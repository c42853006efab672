#include "bare_broadcaster.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace zel::bench {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;

struct BareBroadcaster::Impl {
  // Writes one frame at a time; frames published meanwhile wait their turn in order.
  struct Session : std::enable_shared_from_this<Session> {
    explicit Session(tcp::socket socket) : ws(std::move(socket)) {}

    void send(std::shared_ptr<const std::string> frame) {
      asio::post(ws.get_executor(), [self = shared_from_this(), frame = std::move(frame)] {
        self->queue.push_back(frame);
        if (self->queue.size() == 1) self->write();
      });
    }

    void write() {
      ws.text(true);
      ws.async_write(asio::buffer(*queue.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return;
        self->queue.pop_front();
        if (!self->queue.empty()) self->write();
      });
    }

    websocket::stream<beast::tcp_stream> ws;
    std::deque<std::shared_ptr<const std::string>> queue;
  };

  asio::io_context io;
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  mutable std::mutex mutex;
  std::vector<std::shared_ptr<Session>> sessions;
  std::vector<std::thread> threads;

  void accept() {
    acceptor.async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted) return;
      if (!ec) {
        auto session = std::make_shared<Session>(std::move(socket));
        session->ws.async_accept([this, session](beast::error_code handshake) {
          if (handshake) return;
          const std::lock_guard lock(mutex);
          sessions.push_back(session);
        });
      }
      accept();
    });
  }
};

BareBroadcaster::BareBroadcaster(std::size_t threads) : impl_(std::make_unique<Impl>()) {
  impl_->accept();
  for (std::size_t i = 0; i < threads; ++i) impl_->threads.emplace_back([this] { impl_->io.run(); });
}

BareBroadcaster::~BareBroadcaster() {
  impl_->io.stop();
  for (auto& t : impl_->threads) t.join();
}

std::uint16_t BareBroadcaster::port() const { return impl_->acceptor.local_endpoint().port(); }

std::size_t BareBroadcaster::sessions() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->sessions.size();
}

void BareBroadcaster::broadcast(std::string text) {
  const auto frame = std::make_shared<const std::string>(std::move(text));
  const std::lock_guard lock(impl_->mutex);
  for (const auto& session : impl_->sessions) session->send(frame);
}

}  // namespace zel::bench
