/*
 * Sends HTTP requests over one blocking Beast stream that is opened on first use and kept between
 * requests. Each request first makes sure the stream is usable, reconnecting if not, then writes
 * the message, reads the whole response and copies it into a plain struct. Header names are stored
 * in lower case, and the lookups lower the name they are given to match. The stream, its read
 * buffer and the connected flag are shared without a lock, so one client serves one request at a
 * time.
 */
#include "support/http_client.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <optional>

namespace zel::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

std::optional<std::string> HttpResponse::header(const std::string& name) const {
  for (const auto& [n, v] : headers) {
    if (n == lower(name)) return v;
  }
  return std::nullopt;
}

// Keeps repeated headers apart and in order, as a response may carry several Set-Cookie lines.
std::vector<std::string> HttpResponse::header_values(const std::string& name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : headers) {
    if (n == lower(name)) out.push_back(v);
  }
  return out;
}

struct HttpClient::Impl {
  asio::io_context io;
  std::optional<beast::tcp_stream> stream;
  beast::flat_buffer buffer;
  std::uint16_t port;
  std::string source;
  bool connected = false;

  // The socket is opened by hand because it must be bound to the source address before connecting;
  // port 0 lets the system pick one. Bytes left in the buffer from the former connection would be
  // parsed as the start of the next response, hence the clear.
  void connect() {
    stream.emplace(io);
    auto& socket = stream->socket();
    socket.open(asio::ip::tcp::v4());
    socket.bind(asio::ip::tcp::endpoint(asio::ip::make_address(source), 0));
    stream->connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    buffer.clear();
    connected = true;
  }

  // The server closes a connection left idle; a client then opens another, as browsers do.
  bool closed_by_server() {
    // The zero timeout keeps this from blocking. Readable with nothing to read means the peer
    // closed, and MSG_PEEK leaves any real bytes for the parser.
    pollfd ready{stream->socket().native_handle(), POLLIN, 0};
    char byte = 0;
    return ::poll(&ready, 1, 0) > 0 && ::recv(ready.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
  }
};

HttpClient::HttpClient(std::uint16_t port, std::string source) : impl_(std::make_unique<Impl>()) {
  impl_->port = port;
  impl_->source = std::move(source);
}
HttpClient::~HttpClient() = default;
HttpClient::HttpClient(HttpClient&&) noexcept = default;

HttpResponse HttpClient::request(const std::string& method, const std::string& target, const std::string& body,
                                 const HeaderList& headers) {
  if (!impl_->connected || impl_->closed_by_server()) impl_->connect();
  bhttp::request<bhttp::string_body> req;
  req.method_string(method);
  req.target(target);
  req.version(11);
  req.set(bhttp::field::host, "127.0.0.1");
  // Setting replaces, so the last of several equal names wins, even over the default host.
  for (const auto& [name, value] : headers) req.set(name, value);
  req.body() = body;
  if (!body.empty() || method == "POST" || method == "PATCH" || method == "PUT") req.prepare_payload();

  bhttp::write(*impl_->stream, req);
  bhttp::response_parser<bhttp::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  // A HEAD response may announce a length with no body behind it; without the skip the read would
  // wait for those bytes.
  if (method == "HEAD") parser.skip(true);
  bhttp::read(*impl_->stream, impl_->buffer, parser);
  auto res = parser.release();

  HttpResponse out;
  out.status = res.result_int();
  for (const auto& field : res)
    out.headers.emplace_back(lower(std::string(field.name_string())), std::string(field.value()));
  out.body = std::move(res.body());
  if (!res.keep_alive()) impl_->connected = false;
  return out;
}

HttpResponse HttpClient::send_json(const std::string& method, const std::string& target, const std::string& body,
                                   HeaderList headers) {
  // Appended last, so it overrides a content type given by the caller.
  headers.emplace_back("content-type", "application/json");
  return request(method, target, body, headers);
}

}  // namespace zel::test
