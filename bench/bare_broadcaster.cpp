/*
 * Sends each posted body to every joined WebSocket as one text frame. A new connection starts as a
 * Caller, which either hands its socket over to a Session or keeps reading requests and
 * broadcasting their bodies. All threads run one I/O context; a strand per connection keeps that
 * connection's handlers apart, and a mutex guards the list of sessions they share.
 */
#include "bare_broadcaster.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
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
      // Broadcasts come from other connections' threads, so the frame is posted to this session's
      // strand, the one place where the queue is touched.
      asio::post(ws.get_executor(), [self = shared_from_this(), frame = std::move(frame)] {
        self->queue.push_back(frame);
        // The frame being written stays at the front until it is done, which also keeps its buffer
        // alive. A size of 1 therefore means that no write was running; with 2 or more, the
        // running write's handler goes on to the next.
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

  // Declared first so that it is destroyed last: the acceptor and the sessions' sockets are bound
  // to it.
  asio::io_context io;
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  mutable std::mutex mutex;
  std::vector<std::shared_ptr<Session>> sessions;
  std::vector<std::thread> threads;

  // A request on a fresh connection: a WebSocket handshake joins the listeners, a POST has its
  // body written to them as it is and is answered 200, over and over on the same connection.
  struct Caller : std::enable_shared_from_this<Caller> {
    Caller(Impl& server, tcp::socket socket) : owner(server), stream(std::move(socket)) {}

    void read() {
      request = {};
      beast::http::async_read(stream, buffer, request, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return;
        // The socket moves to the session and this caller ends. Anything else is broadcast
        // whatever its method, and the 200 says the frames are queued, not that they are written.
        if (websocket::is_upgrade(self->request)) return self->join();
        self->owner.broadcast(std::move(self->request.body()));
        self->reply.result(beast::http::status::ok);
        self->reply.keep_alive(true);
        self->reply.content_length(0);
        beast::http::async_write(self->stream, self->reply, [self](beast::error_code written, std::size_t) {
          if (!written) self->read();
        });
      });
    }

    void join() {
      auto session = std::make_shared<Session>(stream.release_socket());
      session->ws.async_accept(request, [&owner = owner, session](beast::error_code handshake) {
        if (handshake) return;
        // Joining only after the handshake keeps frames from being written to a socket that is not
        // yet a WebSocket.
        const std::lock_guard lock(owner.mutex);
        owner.sessions.push_back(session);
      });
    }

    Impl& owner;
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    beast::http::request<beast::http::string_body> request;
    beast::http::response<beast::http::empty_body> reply;
  };

  void accept() {
    acceptor.async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted) return;
      if (!ec) std::make_shared<Caller>(*this, std::move(socket))->read();
      accept();
    });
  }

  void broadcast(std::string text) {
    const auto frame = std::make_shared<const std::string>(std::move(text));
    // Held while the frame is posted to every session, so two concurrent broadcasts reach all of
    // them in the same order. Posting does not wait for the writes.
    const std::lock_guard lock(mutex);
    for (const auto& session : sessions) session->send(frame);
  }
};

BareBroadcaster::BareBroadcaster(std::size_t threads) : impl_(std::make_unique<Impl>()) {
  // Before the threads start: run() returns at once on a context that has no work pending.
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

}  // namespace zel::bench
