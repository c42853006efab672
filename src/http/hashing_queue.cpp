/*
 * Counts the work in flight and asks for a waiting place only beyond the thread count.
 */
#include "http/hashing_queue.hpp"

namespace zel::http {

std::optional<HashingQueue::Turn> HashingQueue::enter(const boost::asio::ip::address& peer) {
  Turn turn{nullptr,
            std::shared_ptr<const void>(this, [self = shared_from_this()](const void*) { --self->in_flight_; })};
  if (in_flight_++ < threads_) return turn;
  turn.waiting = waiting_->take(peer);
  // Dropping the turn here runs its deleter, which takes the count back.
  if (!turn.waiting) return std::nullopt;
  return turn;
}

}  // namespace zel::http
