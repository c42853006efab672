/*
 * Plays network printers on loopback sockets. One thread accepts connections in turn and treats
 * each according to the chosen behaviour; those read to their end become documents, handed to
 * waiting tests under a mutex and a condition variable. A second kind of listener never accepts,
 * and fills its own queue so that later connection attempts hang.
 */
#include "support/printer_stub.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <stdexcept>

namespace zel::test {
namespace {

// A socket listening on 127.0.0.1 at a port of the system's choice.
int listen_on_loopback(int backlog, std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // The port was left at 0 for the system to choose, so getsockname is what tells which one it
  // took.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("printer stub: no loopback port");
  }
  port = ntohs(address.sin_port);
  return fd;
}

std::string read_to_end(int fd) {
  std::string bytes;
  std::array<char, 65536> chunk{};
  for (;;) {
    pollfd watched{.fd = fd, .events = POLLIN, .revents = 0};
    if (::poll(&watched, 1, 10'000) <= 0) return bytes;  // bounded: a silent client ends the document
    const auto got = ::read(fd, chunk.data(), chunk.size());
    if (got <= 0) return bytes;
    bytes.append(chunk.data(), static_cast<std::size_t>(got));
  }
}

}  // namespace

PrinterStub::PrinterStub(Behaviour behaviour) : behaviour_(behaviour) {
  listener_ = listen_on_loopback(16, port_);
  // Started last, since the thread uses the listener at once.
  thread_ = std::thread([this] { serve(); });
}

PrinterStub::~PrinterStub() {
  ::shutdown(listener_, SHUT_RDWR);
  // The shutdown makes the blocked accept fail, which ends the thread. Only after the join can the
  // listener be closed and the held connections be walked without the lock. A connection still
  // being read delays the join until it ends or stays silent for 10 s.
  thread_.join();
  ::close(listener_);
  for (const int fd : held_) ::close(fd);
}

void PrinterStub::serve() {
  for (;;) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    switch (behaviour_) {
      case Behaviour::NeverReads: {
        // A small receive buffer fills early, so the sender's writes stall after less data.
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
        std::lock_guard lock(mutex_);
        held_.push_back(fd);
        continue;
      }
      case Behaviour::Resets: {
        char first = 0;
        static_cast<void>(::read(fd, &first, 1));  // the document has begun
        // Lingering for zero seconds makes close send a reset instead of an orderly end.
        const linger abort{.l_onoff = 1, .l_linger = 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
        ::close(fd);
        continue;
      }
      case Behaviour::Greets:
        static_cast<void>(::send(fd, "PRET\n", 5, MSG_NOSIGNAL));
        break;
      case Behaviour::Reads:
        break;
    }
    auto bytes = read_to_end(fd);
    ::close(fd);
    // Locked only after the reading is over, so a slow client does not block documents().
    std::lock_guard lock(mutex_);
    documents_.push_back(std::move(bytes));
    finished_.notify_all();
  }
}

// After 10 s this answers whatever has finished, possibly fewer than n; it can also be more.
// Nothing is removed, so later calls see the same documents again.
std::vector<std::string> PrinterStub::documents(std::size_t n) {
  std::unique_lock lock(mutex_);
  finished_.wait_for(lock, std::chrono::seconds(10), [&] { return documents_.size() >= n; });
  return documents_;
}

FullBacklog::FullBacklog() {
  listener_ = listen_on_loopback(0, port_);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port_);
  // The queue of a backlog of 0 holds one connection; a few more make sure it is full.
  for (int i = 0; i < 4; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Non-blocking, so an attempt that gets no answer does not hang the constructor; the result
    // does not matter. The sockets stay open to keep their places in the queue.
    static_cast<void>(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    queued_.push_back(fd);
  }
}

FullBacklog::~FullBacklog() {
  for (const int fd : queued_) ::close(fd);
  ::close(listener_);
}

}  // namespace zel::test
