#include "http/server.hpp"

#include "http/upgrade.hpp"

#include <spdlog/spdlog.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <optional>

namespace zel::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kIdleTimeout = std::chrono::seconds(120);

Request to_request(bhttp::request<bhttp::string_body>&& in, const tcp::endpoint& peer) {
  Request out;
  out.method = std::string(in.method_string());
  const std::string_view target = in.target();
  const auto question = target.find('?');
  out.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) out.query = std::string(target.substr(question + 1));
  for (const auto& field : in) out.headers.add(std::string(field.name_string()), std::string(field.value()));
  out.body = std::move(in.body());
  out.remote_ip = peer.address().to_string();
  out.remote_port = peer.port();
  return out;
}

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, asio::thread_pool& workers, std::shared_ptr<const Server::App> app)
      : stream_(std::move(socket)), workers_(workers), app_(std::move(app)) {
    beast::error_code ec;
    peer_ = stream_.socket().remote_endpoint(ec);
  }

  void start() { read(); }

 private:
  void read() {
    parser_.emplace();
    parser_->body_limit(kBodyLimit);
    parser_->header_limit(64 * 1024);
    stream_.expires_after(kIdleTimeout);
    bhttp::async_read(stream_, buffer_, *parser_,
                      [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    if (ec == bhttp::error::body_limit) {
      Response refusal = Response::text(413, "Failed to buffer the request body: length limit exceeded");
      closing_after_refusal_ = true;
      return write(std::move(refusal), false, false);
    }
    if (ec == bhttp::error::end_of_stream || ec) return shutdown();

    auto message = parser_->release();
    const bool keep_alive = message.keep_alive();
    const bool head = message.method() == bhttp::verb::head;
    stream_.expires_never();
    asio::post(workers_, [self = shared_from_this(), request = to_request(std::move(message), peer_), keep_alive,
                          head]() mutable {
      Response response;
      try {
        response = (*self->app_)(request);
      } catch (const std::exception& e) {
        spdlog::error("unhandled error in a request: {}", e.what());
        response = Response::text(500, "erreur interne");
      }
      asio::post(self->stream_.get_executor(), [self, response = std::move(response), keep_alive, head]() mutable {
        if (response.upgrade) return self->hand_over(*response.upgrade);
        self->write(std::move(response), keep_alive, head);
      });
    });
  }

  void write(Response response, bool keep_alive, bool head) {
    auto out = std::make_shared<bhttp::response<bhttp::string_body>>();
    out->result(response.status);
    out->version(11);
    for (const auto& [name, value] : response.headers) out->insert(name, value);
    out->body() = std::move(response.body);
    if (!head) out->prepare_payload();
    out->keep_alive(keep_alive);
    stream_.expires_after(kIdleTimeout);
    bhttp::async_write(stream_, *out, [self = shared_from_this(), out, keep_alive](beast::error_code ec, std::size_t) {
      if (ec || !keep_alive) return self->shutdown();
      self->read();
    });
  }

  // The connection leaves this session, which ends with this call.
  void hand_over(const Upgrade& upgrade) {
    stream_.expires_never();
    upgrade.take_over(std::move(stream_));
  }

  void shutdown() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (closing_after_refusal_) return drain();
    stream_.close();
  }

  // The client may still be sending the refused body; closing now would reset the connection
  // and destroy the refusal before the client reads it. Discard what comes for a while first.
  void drain() {
    stream_.expires_after(std::chrono::seconds(5));
    stream_.async_read_some(asio::buffer(drain_buffer_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->stream_.close();
                              self->drain();
                            });
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  asio::thread_pool& workers_;
  std::shared_ptr<const Server::App> app_;
  tcp::endpoint peer_;
  bool closing_after_refusal_ = false;
  std::array<char, 16 * 1024> drain_buffer_{};
};

}  // namespace

struct Server::Impl : std::enable_shared_from_this<Impl> {
  Impl(asio::io_context& io, asio::thread_pool& workers, App app)
      : acceptor(io), workers(workers), app(std::make_shared<const App>(std::move(app))) {}

  void accept() {
    acceptor.async_accept(asio::make_strand(acceptor.get_executor()),
                          [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
                            if (ec == asio::error::operation_aborted || !self->acceptor.is_open()) return;
                            if (!ec) std::make_shared<Session>(std::move(socket), self->workers, self->app)->start();
                            self->accept();
                          });
  }

  tcp::acceptor acceptor;
  asio::thread_pool& workers;
  std::shared_ptr<const App> app;
};

Server::Server(asio::io_context& io, asio::thread_pool& workers, App app)
    : impl_(std::make_shared<Impl>(io, workers, std::move(app))) {}

Server::~Server() { close(); }

void Server::listen(const std::string& address, std::uint16_t port) {
  const tcp::endpoint endpoint(asio::ip::make_address(address), port);
  auto& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol());
  acceptor.set_option(asio::socket_base::reuse_address(true));
  acceptor.bind(endpoint);
  acceptor.listen(asio::socket_base::max_listen_connections);
  impl_->accept();
}

std::uint16_t Server::port() const { return impl_->acceptor.local_endpoint().port(); }

void Server::close() {
  beast::error_code ec;
  impl_->acceptor.close(ec);
}

}  // namespace zel::http
