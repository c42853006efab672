#pragma once
// A bare TCP connection to a server on loopback, for what a well-behaved client never sends.
// Every wait is bounded, so that a server that never answers fails the test instead of
// hanging it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/http_client.hpp"

namespace zel::test {

class RawConnection {
 public:
  // From `source`, a loopback address other than 127.0.0.1 standing for another device.
  // Throws std::runtime_error when not connected.
  explicit RawConnection(std::uint16_t port, const char* source = nullptr);
  ~RawConnection();
  RawConnection(RawConnection&& other) noexcept;
  RawConnection& operator=(RawConnection&& other) noexcept;
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  void send(std::string_view bytes);
  // Reads until `enough` holds for everything received so far, the server closes, or the
  // wait is over, after a last look that lets a wait of zero read what has come; answers
  // everything received.
  std::string receive(const std::function<bool(std::string_view)>& enough,
                      std::chrono::milliseconds wait = std::chrono::seconds(10));
  bool closed_by_server() const { return closed_; }

 private:
  int fd_ = -1;
  bool closed_ = false;
};

// The response at the start of the bytes, when they hold a whole one.
std::optional<HttpResponse> parse_response(std::string_view bytes);

// Sends one whole request and reads its response; none when the connection is refused or closed
// instead.
std::optional<HttpResponse> round_trip(RawConnection& connection, std::string_view request);

// Sends a request for the health answer and reads it; false when the connection is refused
// or closed instead.
bool answers_health(RawConnection& connection);

}  // namespace zel::test
