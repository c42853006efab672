#pragma once
// The queue of the hashing pool. Work that finds a thread free runs at once; work that must
// wait takes its peer address's waiting place, and finds none when the peer holds them all, so
// that a burst of sign-ins from many addresses never fills the queue for a new one: each
// address has at most its places in the line ahead of it.

#include <boost/asio/ip/address.hpp>

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>

#include "http/peer_slots.hpp"

namespace zel::http {

class HashingQueue : public std::enable_shared_from_this<HashingQueue> {
 public:
  // A request's part of the queue: it counts among the work in flight until it goes, and holds
  // its peer's waiting place, when it took one, until it starts.
  struct Turn {
    PeerSlots::Place waiting;
    std::shared_ptr<const void> in_flight;

    void started() { waiting.reset(); }
  };

  HashingQueue(std::size_t threads, std::size_t waiting_per_peer)
      : threads_(threads), waiting_(std::make_shared<PeerSlots>(waiting_per_peer, Loopback::Counted)) {}

  // None when the work would wait and its peer has no waiting place left.
  std::optional<Turn> enter(const boost::asio::ip::address& peer);

 private:
  const std::size_t threads_;
  std::atomic<std::size_t> in_flight_ = 0;
  std::shared_ptr<PeerSlots> waiting_;
};

}  // namespace zel::http
