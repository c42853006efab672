#include "http/peer_slots.hpp"

namespace zel::http {
namespace {

namespace ip = boost::asio::ip;

// 127.0.0.1 and ::1 only: other addresses of 127/8 are as foreign as any.
bool is_loopback(const ip::address& peer) {
  if (peer.is_v4()) return peer.to_v4() == ip::address_v4::loopback();
  const auto v6 = peer.to_v6();
  if (v6.is_v4_mapped()) return ip::make_address_v4(ip::v4_mapped, v6) == ip::address_v4::loopback();
  return v6.is_loopback();
}

}  // namespace

std::shared_ptr<const void> PeerSlots::take(const ip::address& peer) {
  if (is_loopback(peer)) return std::make_shared<const int>(0);
  {
    const std::lock_guard lock(mutex_);
    auto& open = open_[peer];
    if (open >= per_peer_) return nullptr;
    ++open;
  }
  return std::shared_ptr<const void>(this, [self = shared_from_this(), peer](const void*) { self->give_back(peer); });
}

void PeerSlots::give_back(const ip::address& peer) {
  const std::lock_guard lock(mutex_);
  const auto found = open_.find(peer);
  if (found != open_.end() && --found->second == 0) open_.erase(found);
}

}  // namespace zel::http
