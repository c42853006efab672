/*
 * Answers each HTTP request with one fixed body, after running the given work if there is any. One
 * context accepts connections and deals their sockets out to the others in turn, and each context
 * is run by a single thread, so a session needs no strand or lock. A session alternates between
 * read and write until the client asks to close or an error ends it.
 */
#include "bare_server.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>

namespace zel::bench {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// One instance is shared by the sessions of all threads, so `work` must bear being called from
// several of them at once.
struct Answer {
  std::string body;
  std::function<void()> work;
};

class BareSession : public std::enable_shared_from_this<BareSession> {
 public:
  BareSession(tcp::socket socket, std::shared_ptr<const Answer> answer)
      : stream_(std::move(socket)), answer_(std::move(answer)) {}

  void read() {
    // Beast wants an empty message to read into. The buffer is kept, as it may already hold the
    // start of the next request.
    request_ = {};
    bhttp::async_read(stream_, buffer_, request_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;
      self->write();
    });
  }

 private:
  void write() {
    if (answer_->work) answer_->work();
    response_ = {};
    response_.result(200);
    response_.version(11);
    response_.set("content-type", "application/json");
    response_.set("access-control-allow-origin", "*");
    response_.set("vary", "origin, access-control-request-method, access-control-request-headers");
    response_.body() = answer_->body;
    // Sets the content length from the body, so it comes after the body is assigned.
    response_.prepare_payload();
    response_.keep_alive(request_.keep_alive());
    bhttp::async_write(stream_, response_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;
      if (!self->response_.keep_alive()) return self->stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
      self->read();
    });
  }

  beast::tcp_stream stream_;
  std::shared_ptr<const Answer> answer_;
  beast::flat_buffer buffer_;
  bhttp::request<bhttp::string_body> request_;
  bhttp::response<bhttp::string_body> response_;
};

using Contexts = std::vector<std::unique_ptr<asio::io_context>>;

void accept(std::shared_ptr<tcp::acceptor> acceptor, const Contexts& io, std::shared_ptr<const Answer> answer,
            std::size_t turn) {
  // Context 0 is the listener's and is skipped. With 5 contexts, turns 0 to 5 give 1, 2, 3, 4, 1,
  // 2.
  auto& next = *io[1 + turn % (io.size() - 1)];
  acceptor->async_accept(next, [acceptor, &io, answer, turn](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (!ec) std::make_shared<BareSession>(std::move(socket), answer)->read();
    accept(acceptor, io, answer, turn + 1);
  });
}

}  // namespace

BareServer::BareServer(std::size_t threads, std::uint16_t port, std::string body, std::function<void()> work) {
  for (std::size_t i = 0; i < 1 + std::max<std::size_t>(1, threads); ++i) {
    io_.push_back(std::make_unique<asio::io_context>(1));
  }
  auto acceptor =
      std::make_shared<tcp::acceptor>(*io_.front(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  // With port 0 the system picks a free one, which is known only after the bind.
  port_ = acceptor->local_endpoint().port();
  accept(acceptor, io_, std::make_shared<const Answer>(Answer{std::move(body), std::move(work)}), 0);
  for (auto& io : io_) {
    // The guard keeps run() from returning on a context that has no connection yet, which is why
    // the destructor has to stop each one before it joins.
    threads_.emplace_back([&context = *io, guard = asio::make_work_guard(*io)] { context.run(); });
  }
}

BareServer::~BareServer() {
  for (auto& io : io_) io->stop();
  for (auto& t : threads_) t.join();
}

}  // namespace zel::bench
