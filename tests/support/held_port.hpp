#pragma once

#include <cstdint>

namespace zel::test {

// A socket listening on a loopback port, standing for another program holding it.
class HeldPort {
 public:
  HeldPort();
  ~HeldPort();
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

// A loopback port that nobody listens on at the moment of the call.
std::uint16_t free_port();

}  // namespace zel::test
