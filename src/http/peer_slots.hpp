#pragma once
// The connections each peer address holds, so that one device cannot take every descriptor.
// Loopback (the desktop window, the bench) is not counted.

#include <boost/asio/ip/address.hpp>

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>

namespace zel::http {

class PeerSlots : public std::enable_shared_from_this<PeerSlots> {
 public:
  explicit PeerSlots(std::size_t per_peer) : per_peer_(per_peer) {}

  // The peer's place, held until the result goes; null when the peer has all of its places.
  std::shared_ptr<const void> take(const boost::asio::ip::address& peer);

 private:
  void give_back(const boost::asio::ip::address& peer);

  const std::size_t per_peer_;
  std::mutex mutex_;
  std::map<boost::asio::ip::address, std::size_t> open_;
};

}  // namespace zel::http
