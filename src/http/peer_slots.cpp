/*
 * Counts places per address under one mutex and hands them out as shared pointers whose deleter
 * returns them. A returned place passes straight to the peer's longest waiter, or else lowers the
 * count. Callbacks run after the mutex is released.
 */
#include "http/peer_slots.hpp"

namespace zel::http {
namespace {

namespace ip = boost::asio::ip;

}  // namespace

bool is_own_machine(const ip::address& peer) {
  if (peer.is_v4()) return peer.to_v4() == ip::address_v4::loopback();
  const auto v6 = peer.to_v6();
  if (v6.is_v4_mapped()) return ip::make_address_v4(ip::v4_mapped, v6) == ip::address_v4::loopback();
  return v6.is_loopback();
}

PeerSlots::Place PeerSlots::place_of(const ip::address& peer) {
  // The deleter holds the PeerSlots itself, so it outlives every counted place.
  return Place(this, [self = shared_from_this(), peer](const void*) { self->give_back(peer); });
}

PeerSlots::Place PeerSlots::claim(const ip::address& peer, std::function<void(Place)>* waiter) {
  // A non-null pointer without a deleter of ours: the holder sees a place, but nothing is counted
  // or returned.
  if (loopback_ == Loopback::Exempt && is_own_machine(peer)) return std::make_shared<const int>(0);
  {
    const std::lock_guard lock(mutex_);
    auto& slots = peers_[peer];
    if (slots.open >= per_peer_) {
      if (waiter != nullptr) slots.waiting.push_back(std::move(*waiter));
      return nullptr;
    }
    ++slots.open;
  }
  return place_of(peer);
}

PeerSlots::Place PeerSlots::take(const ip::address& peer) { return claim(peer, nullptr); }

void PeerSlots::take_in_turn(const ip::address& peer, std::function<void(Place)> granted) {
  if (auto place = claim(peer, &granted)) granted(std::move(place));
}

// A place given back goes to the peer's first in line, if any.
void PeerSlots::give_back(const ip::address& peer) {
  std::function<void(Place)> next;
  {
    const std::lock_guard lock(mutex_);
    const auto found = peers_.find(peer);
    if (found == peers_.end()) return;
    auto& slots = found->second;
    if (!slots.waiting.empty()) {
      // `open` stays as it is, since the place only changes hands: with a limit of 2 and one
      // waiting, it remains 2.
      next = std::move(slots.waiting.front());
      slots.waiting.pop_front();
    } else if (--slots.open == 0) {
      peers_.erase(found);
    }
  }
  // Called unlocked because the callback may drop its place at once, which enters give_back again.
  if (next) next(place_of(peer));
}

}  // namespace zel::http
