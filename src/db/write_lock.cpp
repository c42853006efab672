#include "db/write_lock.hpp"

#include <stdexcept>

namespace zel::db {

void WriteLock::lock() {
  std::unique_lock guard(mutex_);
  if (owner_ == std::this_thread::get_id()) {
    throw std::logic_error("nested database write on the same thread");
  }
  const std::uint64_t ticket = next_ticket_++;
  turn_changed_.wait(guard, [&] { return serving_ == ticket; });
  owner_ = std::this_thread::get_id();
}

void WriteLock::unlock() {
  {
    std::lock_guard guard(mutex_);
    owner_ = {};
    ++serving_;
  }
  turn_changed_.notify_all();
}

}  // namespace zel::db
