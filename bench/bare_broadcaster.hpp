#pragma once
// The baseline of the WebSocket fan-out: a bare Beast server that accepts every WebSocket and
// writes the body of each HTTP POST it gets to all of them, one shared buffer, no filters, no
// hub, nothing stored.

#include <cstdint>
#include <memory>
#include <string>

namespace zel::bench {

class BareBroadcaster {
 public:
  explicit BareBroadcaster(std::size_t threads);
  ~BareBroadcaster();
  std::uint16_t port() const;
  // The WebSockets whose handshake is done.
  std::size_t sessions() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zel::bench
