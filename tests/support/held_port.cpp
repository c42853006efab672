#include "support/held_port.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <stdexcept>

namespace zel::test {

HeldPort::HeldPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 1) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd_);
    throw std::runtime_error("no loopback port");
  }
  port_ = ntohs(address.sin_port);
}

HeldPort::~HeldPort() { ::close(fd_); }

namespace {

bool binds(int fd, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

// Below the kernel's range for outgoing connections: a port taken from that range is soon the
// local end of some parallel test's client socket, and the program started on it then fails.
std::uint16_t free_port() {
  unsigned first_ephemeral = 32768;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> first_ephemeral;
  constexpr unsigned kLowest = 10000;
  if (first_ephemeral <= kLowest + 1000) return HeldPort().port();
  std::uniform_int_distribution<unsigned> pick(kLowest, first_ephemeral - 1);
  std::random_device seed;
  std::mt19937 random(seed());
  for (int tries = 0; tries < 1000; ++tries) {
    const auto port = static_cast<std::uint16_t>(pick(random));
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const bool free = binds(fd, port);
    ::close(fd);
    if (free) return port;
  }
  throw std::runtime_error("no free loopback port");
}

}  // namespace zel::test
