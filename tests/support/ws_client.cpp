/*
 * Lets a test hold a WebSocket conversation from plain sequential code. Connecting, the handshake
 * and sending use Beast's synchronous calls, while next and read_part start an asynchronous read
 * and hand it to Impl::run, which drives the io_context for a limited time. Both reads share one
 * buffer, so what one leaves there is seen by the other. handshake_status stands apart: it uses a
 * stream of its own and only reports how the server answered.
 */
#include "support/ws_client.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <stdexcept>

namespace zel::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;

namespace {

tcp::endpoint loopback(std::uint16_t port) { return {asio::ip::make_address("127.0.0.1"), port}; }

}  // namespace

struct WsClient::Impl {
  asio::io_context io;
  websocket::stream<beast::tcp_stream> ws{io};
  beast::flat_buffer buffer;

  // Runs the I/O started by `start` until it completes or the wait passes; false then.
  template <class Start>
  bool run(Start start, std::chrono::milliseconds wait) {
    bool done = false;
    start(done);
    // An io_context that has run out of work stays stopped, and run_for would then return at once;
    // the restart is what lets a second read make progress.
    io.restart();
    io.run_for(wait);
    // The pending handler refers to `done` and to the caller's locals. Closing the socket makes
    // the read finish, and running the context again calls the handler while those variables still
    // exist.
    if (!done) {
      beast::get_lowest_layer(ws).socket().close();
      io.restart();
      io.run();
    }
    return done;
  }
};

WsClient::WsClient(std::uint16_t port, const std::string& target, Options options) : impl_(std::make_unique<Impl>()) {
  auto& socket = beast::get_lowest_layer(impl_->ws).socket();
  socket.open(tcp::v4());
  // Set between open and connect because the receive window is settled as the connection is made;
  // this is why the socket is opened by hand.
  if (options.small_receive_buffer) socket.set_option(asio::socket_base::receive_buffer_size(4096));
  socket.connect(loopback(port));
  websocket::response_type response;
  beast::error_code ec;
  // Zero lifts Beast's limit on the size of a received message.
  impl_->ws.read_message_max(0);
  impl_->ws.handshake(response, "127.0.0.1", target, ec);
  if (ec) throw std::runtime_error("WebSocket refused: " + std::to_string(response.result_int()));
}

WsClient::~WsClient() = default;
WsClient::WsClient(WsClient&&) noexcept = default;

HttpResponse WsClient::handshake_status(std::uint16_t port, const std::string& target, const HeaderList& headers) {
  asio::io_context io;
  websocket::stream<beast::tcp_stream> ws{io};
  beast::get_lowest_layer(ws).connect(loopback(port));
  // The decorator runs while the handshake builds its request, so `headers` can be captured by
  // reference.
  ws.set_option(websocket::stream_base::decorator([&](websocket::request_type& request) {
    for (const auto& [name, value] : headers) request.set(name, value);
  }));
  websocket::response_type response;
  beast::error_code ec;
  ws.handshake(response, "127.0.0.1", target, ec);
  // `ec` is not tested: a refused upgrade sets it, yet the response still holds the status,
  // headers and body that the caller wants.
  HttpResponse out;
  out.status = response.result_int();
  out.body = response.body();
  for (const auto& field : response)
    out.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  return out;
}

WsClient::Message WsClient::next(std::chrono::milliseconds wait) {
  beast::error_code result;
  const bool done = impl_->run(
      [&](bool& finished) {
        impl_->ws.async_read(impl_->buffer, [&](beast::error_code ec, std::size_t) {
          result = ec;
          finished = true;
        });
      },
      wait);
  if (!done) return {Message::Kind::TimedOut, ""};
  if (result) return {Message::Kind::Closed, ""};
  auto text = beast::buffers_to_string(impl_->buffer.data());
  // A read appends to the buffer, so without this the next message would begin with the text of
  // this one.
  impl_->buffer.clear();
  return {Message::Kind::Text, std::move(text)};
}

std::pair<std::size_t, bool> WsClient::read_part(std::size_t limit, std::chrono::milliseconds wait) {
  std::size_t got = 0;
  beast::error_code result;
  const bool done = impl_->run(
      [&](bool& finished) {
        impl_->ws.async_read_some(impl_->buffer, limit, [&](beast::error_code ec, std::size_t n) {
          result = ec;
          got = n;
          finished = true;
        });
      },
      wait);
  // Only the byte count is reported; the bytes themselves are dropped here so that they don't pile
  // up over successive parts.
  impl_->buffer.clear();
  if (!done || result) return {0, false};
  return {got, impl_->ws.is_message_done()};
}

void WsClient::send_text(const std::string& text) {
  // The frame type stays set on the stream, so each send chooses its own.
  impl_->ws.text(true);
  impl_->ws.write(asio::buffer(text));
}

void WsClient::send_binary(const std::string& bytes) {
  impl_->ws.binary(true);
  impl_->ws.write(asio::buffer(bytes));
}

void WsClient::close() {
  beast::error_code ignored;
  impl_->ws.close(websocket::close_code::normal, ignored);
}

}  // namespace zel::test
