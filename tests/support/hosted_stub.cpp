/*
 * Runs a small HTTP server on a loopback port, with one background thread that answers each
 * request from replies scripted by path and records what it received. The test thread scripts and
 * reads while that thread serves, so both maps of state sit behind one mutex. Each connection
 * carries a single request and keeps itself alive through the handlers it has pending.
 */
#include "support/hosted_stub.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "http/message.hpp"

namespace zel::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

// Header names compare without regard to case; the first match wins when a name is repeated.
std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  for (const auto& [n, v] : headers) {
    if (http::iequals(n, name)) return v;
  }
  return std::nullopt;
}

struct HostedStub::Impl {
  asio::io_context io;
  // Port 0 lets the kernel pick a free port, which base_url reads back from the acceptor.
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  std::thread thread;
  mutable std::mutex mutex;
  std::map<std::string, StubReply> replies;
  std::vector<RecordedRequest> recorded;

  // One connection: one request, one scripted outcome.
  struct Connection : std::enable_shared_from_this<Connection> {
    Connection(Impl& owner, tcp::socket accepted) : stub(owner), socket(std::move(accepted)) {}

    void start() {
      // Set before reading starts, since Beast's default limit for request bodies is far smaller.
      parser.body_limit(kMaxBody);
      bhttp::async_read(socket, buffer, parser, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (!ec) self->answer();
      });
    }

    void answer() {
      const auto reply = stub.record_and_script(parser.get());
      // The request is already recorded here, so a test can see it even though no reply comes.
      if (reply.mode == StubReply::Mode::NeverAnswer) return hold();
      if (reply.mode == StubReply::Mode::HeadThenStall) {
        // Promises 1000 body bytes and sends none, leaving the client waiting in the middle of a
        // reply.
        out = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n";
      } else {
        bhttp::response<bhttp::string_body> response(static_cast<bhttp::status>(reply.status), 11);
        response.set(bhttp::field::content_type, "application/json");
        response.body() = reply.body;
        response.keep_alive(false);
        // Derives Content-Length from the body, so the body has to be set before it.
        response.prepare_payload();
        std::ostringstream text;
        text << response;
        out = text.str();
      }
      const bool stall = reply.mode == StubReply::Mode::HeadThenStall;
      // The buffer only points at out, which is a member so that it outlives this call until the
      // write ends.
      asio::async_write(socket, asio::buffer(out), [self = shared_from_this(), stall](beast::error_code, std::size_t) {
        if (stall) return self->hold();
        beast::error_code ignored;
        self->socket.shutdown(tcp::socket::shutdown_send, ignored);
      });
    }

    // Keeps the connection open, silent, until the client gives up.
    void hold() {
      // Discards what arrives and reads again; an error or the client's close ends the chain and
      // releases the connection.
      socket.async_read_some(asio::buffer(sink), [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (!ec) self->hold();
      });
    }

    Impl& stub;
    tcp::socket socket;
    beast::flat_buffer buffer;
    // Uploads of whole backups come in too.
    static constexpr std::uint64_t kMaxBody = 256 * 1024 * 1024;
    bhttp::request_parser<bhttp::string_body> parser;
    std::string out;
    std::array<char, 4096> sink{};
  };

  StubReply record_and_script(const bhttp::request<bhttp::string_body>& request) {
    RecordedRequest entry{std::string(request.method_string()), std::string(request.target()), {}, request.body()};
    for (const auto& field : request)
      entry.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    std::lock_guard guard(mutex);
    recorded.push_back(std::move(entry));
    // The lookup uses the whole target, query included: a reply scripted for "/a" doesn't match
    // "/a?x=1", which gets an empty 404.
    const auto it = replies.find(std::string(request.target()));
    return it != replies.end() ? it->second : StubReply{404, "", StubReply::Mode::Answer};
  }

  void accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec) return;
      std::make_shared<Connection>(*this, std::move(socket))->start();
      // Each accept takes one connection, so the next has to be queued here for the stub to go on
      // serving.
      accept();
    });
  }
};

HostedStub::HostedStub() : impl_(std::make_unique<Impl>()) {
  // Queued before the thread starts, because io.run() returns at once when it has no work.
  impl_->accept();
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

HostedStub::~HostedStub() {
  // Stopping makes run() return even while connections are held open; the join then ensures the
  // thread is done before Impl is destroyed.
  impl_->io.stop();
  impl_->thread.join();
}

std::string HostedStub::base_url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->acceptor.local_endpoint().port());
}

// Replaces any earlier reply for that path and applies to requests answered from then on.
void HostedStub::on(const std::string& path, StubReply reply) {
  std::lock_guard guard(impl_->mutex);
  impl_->replies[path] = std::move(reply);
}

std::vector<RecordedRequest> HostedStub::requests() const {
  std::lock_guard guard(impl_->mutex);
  return impl_->recorded;
}

void HostedStub::configure(const std::filesystem::path& data_dir, const std::string& api_key) const {
  // The temporary stream closes at the end of the statement, so its content is flushed before the
  // caller goes on.
  std::ofstream(data_dir / "hosted_service.json")
      << nlohmann::json{{"base_url", base_url()}, {"api_key", api_key}}.dump();
}

}  // namespace zel::test
