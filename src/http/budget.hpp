#pragma once
// The bytes of the request bodies in flight: what all of them may hold together, what the
// bodies of one peer address may hold of it, so that one device cannot take the whole budget,
// and a share that only small bodies may hold, so that large ones cannot take it all either.
// The machine itself counts as any peer.

#include <boost/asio/ip/address.hpp>

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>

namespace zel::http {

enum class BodySize { Small, Large };

class BodyBudget {
 public:
  // Large bodies together hold at most `total - small_share`.
  BodyBudget(std::size_t total, std::size_t per_peer, std::size_t small_share)
      : total_(total), per_peer_(per_peer), large_total_(total - small_share) {}

  // Takes `bytes` more for the peer; false, taking nothing, when they do not fit.
  bool take(const boost::asio::ip::address& peer, std::size_t bytes, BodySize size);
  void give_back(const boost::asio::ip::address& peer, std::size_t bytes, BodySize size);

 private:
  const std::size_t total_;
  const std::size_t per_peer_;
  const std::size_t large_total_;
  std::mutex mutex_;
  std::size_t used_ = 0;
  std::size_t used_by_large_ = 0;
  std::map<boost::asio::ip::address, std::size_t> peers_;
};

// One request body's part of the budget, given back when it ends or is released.
class Reservation {
 public:
  Reservation(std::shared_ptr<BodyBudget> budget, boost::asio::ip::address peer)
      : budget_(std::move(budget)), peer_(peer) {}
  ~Reservation() { release(); }
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;

  // The next body's size, known from its head; what was held for the last one goes back.
  void start(BodySize size);
  // Holds `bytes` in all; false when the budget cannot give the difference.
  bool grow_to(std::size_t bytes);
  void release();

 private:
  std::shared_ptr<BodyBudget> budget_;
  boost::asio::ip::address peer_;
  BodySize size_ = BodySize::Large;
  std::size_t held_ = 0;
};

}  // namespace zel::http
