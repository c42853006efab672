/*
 * Counts the bytes held by request bodies against the overall, per-peer and large-body limits
 * under one lock, while each Reservation remembers its own part so it can return exactly that.
 */
#include "http/budget.hpp"

namespace zel::http {

bool BodyBudget::take(const boost::asio::ip::address& peer, std::size_t bytes, BodySize size) {
  const std::lock_guard lock(mutex_);
  auto& held = peers_[peer];
  // Subtracting avoids overflow: with 90 of 100 used, 20 is compared with 10.
  const bool fits = bytes <= total_ - used_ && bytes <= per_peer_ - held &&
                    (size == BodySize::Small || bytes <= large_total_ - used_by_large_);
  if (!fits) {
    // Removes the entry the lookup may just have created.
    if (held == 0) peers_.erase(peer);
    return false;
  }
  used_ += bytes;
  if (size == BodySize::Large) used_by_large_ += bytes;
  held += bytes;
  return true;
}

void BodyBudget::give_back(const boost::asio::ip::address& peer, std::size_t bytes, BodySize size) {
  if (bytes == 0) return;
  const std::lock_guard lock(mutex_);
  used_ -= bytes;
  if (size == BodySize::Large) used_by_large_ -= bytes;
  const auto found = peers_.find(peer);
  if (found != peers_.end() && (found->second -= bytes) == 0) peers_.erase(found);
}

void Reservation::start(BodySize size) {
  // Must precede the new size, since bytes go back under the size they were taken with.
  release();
  size_ = size;
}

bool Reservation::grow_to(std::size_t bytes) {
  if (bytes <= held_) return true;
  if (!budget_->take(peer_, bytes - held_, size_)) return false;
  held_ = bytes;
  return true;
}

void Reservation::release() {
  budget_->give_back(peer_, held_, size_);
  held_ = 0;
}

}  // namespace zel::http
