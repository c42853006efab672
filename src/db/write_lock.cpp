#include "db/write_lock.hpp"

#include <stdexcept>

namespace zel::db {

void WriteLock::lock() {
  std::unique_lock guard(mutex_);
  if (held_ && owner_ == std::this_thread::get_id()) {
    throw std::logic_error("nested database write on the same thread");
  }
  if (held_ || !queue_.empty()) {
    Waiter waiter;
    queue_.push_back(&waiter);
    waiter.turn.wait(guard, [&] { return waiter.granted; });
  }
  held_ = true;
  owner_ = std::this_thread::get_id();
}

void WriteLock::unlock() {
  std::lock_guard guard(mutex_);
  owner_ = {};
  if (queue_.empty()) {
    held_ = false;
    return;
  }
  // The lock passes straight to the next waiter. It is woken under the mutex: once it sees
  // its grant it may return and take its condition variable with it.
  Waiter* next = queue_.front();
  queue_.pop_front();
  next->granted = true;
  next->turn.notify_one();
}

std::size_t WriteLock::waiting() {
  std::lock_guard guard(mutex_);
  return queue_.size();
}

}  // namespace zel::db
