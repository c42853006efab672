#pragma once
// Places counted per peer address: the connections each peer holds, its sign-ins waiting for
// the hashing pool, its large replies being written, so that one device cannot take what the
// others need. Loopback (the desktop window, the bench) may be left uncounted.

#include <boost/asio/ip/address.hpp>

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace zel::http {

// 127.0.0.1 or ::1, v4-mapped or not: the machine itself. Other addresses of 127/8 are as
// foreign as any, which lets tests stand for other devices with them.
bool is_own_machine(const boost::asio::ip::address& peer);

enum class Loopback { Exempt, Counted };

class PeerSlots : public std::enable_shared_from_this<PeerSlots> {
 public:
  // A place, given back when the last copy goes.
  using Place = std::shared_ptr<const void>;

  PeerSlots(std::size_t per_peer, Loopback loopback) : per_peer_(per_peer), loopback_(loopback) {}

  // Null when the peer has all of its places.
  Place take(const boost::asio::ip::address& peer);
  // Hands a place to `granted`: here when the peer has one free, else, in the order asked,
  // from the thread that gives one back.
  void take_in_turn(const boost::asio::ip::address& peer, std::function<void(Place)> granted);

 private:
  struct Peer {
    std::size_t open = 0;
    std::deque<std::function<void(Place)>> waiting;
  };

  // A place now, or null; then a `waiter` given joins the peer's line.
  Place claim(const boost::asio::ip::address& peer, std::function<void(Place)>* waiter);
  Place place_of(const boost::asio::ip::address& peer);
  void give_back(const boost::asio::ip::address& peer);

  const std::size_t per_peer_;
  const Loopback loopback_;
  std::mutex mutex_;
  std::map<boost::asio::ip::address, Peer> peers_;
};

}  // namespace zel::http
