#include "http/server.hpp"

#include <sys/resource.h>

#include <spdlog/spdlog.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <atomic>
#include <future>

#include "http/connection.hpp"
#include "http/peer_slots.hpp"

namespace zel::http {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Descriptors kept for everything but client connections: the database and its journal,
// the logs, hosted-service calls, the desktop shell.
constexpr rlim_t kReservedDescriptors = 128;
// A failed accept (no descriptor left, most often) is retried after this pause, not at once.
constexpr auto kAcceptRetry = std::chrono::milliseconds(75);

std::size_t connection_cap() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1 << 20;
  const rlim_t soft = limit.rlim_cur;
  return static_cast<std::size_t>(soft > 2 * kReservedDescriptors ? soft - kReservedDescriptors : soft / 2);
}

// A connection's place under the cap and its peer's, given back when its socket is gone.
struct Slot {
  Slot(std::shared_ptr<std::atomic<std::size_t>> count, std::shared_ptr<const void> peer_place)
      : open(std::move(count)), peer(std::move(peer_place)) {
    ++*open;
  }
  ~Slot() { --*open; }
  std::shared_ptr<std::atomic<std::size_t>> open;
  std::shared_ptr<const void> peer;
};

}  // namespace

std::chrono::steady_clock::duration BodyTime::for_length(std::optional<std::uint64_t> declared) const {
  const auto length = std::min<std::uint64_t>(declared.value_or(kBodyLimit), kBodyLimit);
  return base + per_chunk * static_cast<std::int64_t>((length + kBodyChunk - 1) / kBodyChunk);
}

WorkPool& Pools::of(Exec where) const {
  switch (where) {
    case Exec::Write:
      return write;
    case Exec::Read:
      return read;
    case Exec::Hashing:
      return hashing;
    case Exec::Printing:
      return printing;
    case Exec::Inline:
    case Exec::Blocking:
      break;
  }
  return blocking;
}

struct Server::Impl : std::enable_shared_from_this<Impl> {
  Impl(IoContexts io, Pools pools, App app, BodyTime body_time)
      : listener(*io.listener),
        contexts(std::move(io.connections)),
        acceptor(*io.listener),
        retry(*io.listener),
        context(std::make_shared<const ServerContext>(
            ServerContext{.pools = pools,
                          .app = std::move(app),
                          .bodies = std::make_shared<BodyBudget>(kBodyBudget, kBodyBudgetPerPeer, kSmallBodyShare),
                          .body_time = body_time,
                          .hashing = std::make_shared<HashingQueue>(pools.hashing_threads, kHashingWaitsPerPeer),
                          .large_replies = std::make_shared<PeerSlots>(kLargeRepliesPerPeer, Loopback::Exempt)})) {}

  void accept() {
    auto& next = *contexts[turn++ % contexts.size()];
    acceptor.async_accept(next, [self = shared_from_this()](boost::system::error_code ec, Socket socket) {
      if (ec == asio::error::operation_aborted || !self->acceptor.is_open()) return;
      if (ec) return self->pause(ec);
      self->refusing = false;
      self->take(std::move(socket));
      self->accept();
    });
  }

  void take(Socket socket) {
    boost::system::error_code ec;
    const auto peer = socket.remote_endpoint(ec);
    auto peer_place = ec || *open >= cap ? nullptr : peers->take(peer.address());
    if (!peer_place) {
      socket.close(ec);
      return;
    }
    // A reply's last partial segment would otherwise wait for the client's delayed
    // acknowledgement of the one before, tens of milliseconds on a long reply.
    socket.set_option(tcp::no_delay(true), ec);
    serve_connection(std::move(socket), context, std::make_shared<const Slot>(open, std::move(peer_place)));
  }

  void pause(const boost::system::error_code& ec) {
    if (!refusing) spdlog::warn("connexions en attente, le systeme refuse d'en ouvrir: {}", ec.message());
    refusing = true;
    retry.expires_after(kAcceptRetry);
    retry.async_wait([self = shared_from_this()](boost::system::error_code wait) {
      if (!wait && self->acceptor.is_open()) self->accept();
    });
  }

  void shut() {
    boost::system::error_code ec;
    acceptor.close(ec);
    retry.cancel();
  }

  asio::io_context& listener;
  const std::vector<asio::io_context*> contexts;
  std::size_t turn = 0;  // the context of the next connection
  tcp::acceptor acceptor;
  asio::steady_timer retry;
  std::shared_ptr<const ServerContext> context;
  std::shared_ptr<std::atomic<std::size_t>> open = std::make_shared<std::atomic<std::size_t>>(0);
  std::shared_ptr<PeerSlots> peers = std::make_shared<PeerSlots>(kConnectionsPerPeer, Loopback::Exempt);
  std::size_t cap = 0;
  bool refusing = false;  // logged once per run of failed accepts
};

Server::Server(IoContexts io, Pools pools, App app, BodyTime body_time)
    : impl_(std::make_shared<Impl>(std::move(io), pools, std::move(app), body_time)) {}

Server::~Server() { close(); }

void Server::listen(const std::string& address, std::uint16_t port) {
  const tcp::endpoint endpoint(asio::ip::make_address(address), port);
  auto& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol());
  acceptor.set_option(asio::socket_base::reuse_address(true));
  acceptor.bind(endpoint);
  acceptor.listen(asio::socket_base::max_listen_connections);
  impl_->cap = connection_cap();
  impl_->accept();
}

std::uint16_t Server::port() const { return impl_->acceptor.local_endpoint().port(); }

// The acceptor and its timer belong to the listener's thread, which may be re-arming an accept:
// they are closed there, unless that thread no longer runs.
void Server::close() {
  auto& listener = impl_->listener;
  if (listener.stopped() || listener.get_executor().running_in_this_thread()) return impl_->shut();
  std::promise<void> shut;
  asio::post(listener, [impl = impl_, &shut] {
    impl->shut();
    shut.set_value();
  });
  shut.get_future().wait();
}

}  // namespace zel::http
