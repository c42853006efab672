#pragma once
// A small WebSocket client over a real socket, for the "/ws" stream. Every wait is bounded,
// so that a fault shows as a failed expectation rather than a hung test.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "support/http_client.hpp"

namespace zel::test {

class WsClient {
 public:
  struct Options {
    // A tiny receive buffer lets a test hold the server's sending side by not reading.
    bool small_receive_buffer = false;
  };

  // Opens the target ("/ws?token=…"); throws std::runtime_error when it is refused.
  WsClient(std::uint16_t port, const std::string& target, Options options);
  WsClient(std::uint16_t port, const std::string& target) : WsClient(port, target, Options{}) {}
  ~WsClient();
  WsClient(WsClient&&) noexcept;

  // The HTTP status of an opening handshake: 101 when accepted, else the refusal's.
  static HttpResponse handshake_status(std::uint16_t port, const std::string& target, const HeaderList& headers = {});

  struct Message {
    enum class Kind { Text, Closed, TimedOut } kind;
    std::string text;
  };
  // The next whole message.
  Message next(std::chrono::milliseconds wait = std::chrono::seconds(5));
  // Up to `limit` bytes of the message being received, and whether it is complete.
  std::pair<std::size_t, bool> read_part(std::size_t limit, std::chrono::milliseconds wait = std::chrono::seconds(5));

  void send_text(const std::string& text);
  void send_binary(const std::string& bytes);
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zel::test
