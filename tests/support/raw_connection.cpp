/*
 * Drives a TCP socket by hand and recognises HTTP responses in the bytes that come back. Sending
 * loops until everything is taken, and receiving gathers bytes until a caller's condition holds,
 * the peer closes or a deadline passes. The round trip joins the two by using the response parser
 * itself as that condition. The connection owns its descriptor, with -1 meaning it has none.
 */
#include "support/raw_connection.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http.hpp>

#include <cerrno>
#include <stdexcept>
#include <utility>

namespace zel::test {

namespace bhttp = boost::beast::http;

namespace {

bool bind_to(int fd, const char* source) {
  sockaddr_in address{};
  // The port stays 0, so the system picks one; text that is not a dotted IPv4 address counts as a
  // failure.
  address.sin_family = AF_INET;
  return ::inet_pton(AF_INET, source, &address.sin_addr) == 1 &&
         ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

RawConnection::RawConnection(std::uint16_t port, const char* source) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (fd_ < 0 || (source != nullptr && !bind_to(fd_, source)) ||
      ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // The destructor does not run when a constructor throws, so the descriptor is closed here.
    if (fd_ >= 0) ::close(fd_);
    throw std::runtime_error("no connection to the server");
  }
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

// The source is left with -1, so its destructor closes nothing.
RawConnection::RawConnection(RawConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), closed_(other.closed_) {}

RawConnection& RawConnection::operator=(RawConnection&& other) noexcept {
  // Without this test, moving an object onto itself would close the descriptor it goes on holding.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    closed_ = other.closed_;
  }
  return *this;
}

void RawConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // The kernel may take only part: if 4 of 10 bytes go, the loop sends the other 6. MSG_NOSIGNAL
    // turns a closed peer into an error instead of a SIGPIPE that would end the process.
    const auto sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) throw std::runtime_error("the server stopped reading");
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

std::string RawConnection::receive(const std::function<bool(std::string_view)>& enough,
                                   std::chrono::milliseconds wait) {
  std::string received;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  char chunk[16 * 1024];
  // The condition is tried on the empty string first, so one that already holds reads nothing.
  // Once the deadline has passed, one last round polls without waiting and reads at most one chunk
  // of 16 KiB.
  for (bool last = false; !last && !closed_ && !enough(received);) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    last = left.count() <= 0;  // a wait of zero still reads what has come
    pollfd ready{fd_, POLLIN, 0};
    // A timeout or an interrupting signal goes round again, where the time left is worked out
    // afresh from the fixed deadline.
    if (::poll(&ready, 1, last ? 0 : static_cast<int>(left.count())) <= 0) continue;
    const auto got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      closed_ = true;  // an orderly close or a reset
      break;
    }
    received.append(chunk, static_cast<std::size_t>(got));
  }
  return received;
}

std::optional<HttpResponse> parse_response(std::string_view bytes) {
  bhttp::response_parser<bhttp::string_body> parser;
  // Without eager, each put would stop at the end of the header even with body bytes at hand.
  parser.eager(true);
  while (!parser.is_done()) {
    boost::system::error_code ec;
    const auto used = parser.put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
    // Covers both malformed and incomplete bytes. A response whose body runs until the connection
    // closes is never complete here, because the parser is not told of the end.
    if (ec || used == 0) return std::nullopt;
    bytes.remove_prefix(used);
  }
  const auto& message = parser.get();
  HttpResponse out;
  out.status = message.result_int();
  for (const auto& field : message) {
    std::string name(field.name_string());
    // Lower case is what the lookups in HttpResponse compare against.
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.headers.emplace_back(std::move(name), std::string(field.value()));
  }
  out.body = message.body();
  return out;
}

std::optional<HttpResponse> round_trip(RawConnection& connection, std::string_view request) {
  try {
    connection.send(request);
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
  // All bytes so far are parsed from the start each time more arrive, then once more for the
  // result. After a timeout or an early close that last parse yields none.
  return parse_response(connection.receive([](std::string_view bytes) { return parse_response(bytes).has_value(); }));
}

bool answers_health(RawConnection& connection) {
  const auto response = round_trip(connection, "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  return response && response->status == 200;
}

}  // namespace zel::test
