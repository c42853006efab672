#include "db/write_lock.hpp"

#include <algorithm>
#include <stdexcept>

namespace zel::db {
namespace {

// Each thread waits for its turn on a semaphore of its own, which lives as long as the thread,
// so that a release may signal it after letting the mutex go: the waiter then wakes once, to a
// lock already its own, instead of waking to a mutex still held and sleeping on it again.
std::binary_semaphore& own_turn() {
  thread_local std::binary_semaphore turn{0};
  return turn;
}

}  // namespace

void WriteLock::lock() {
  std::unique_lock guard(mutex_);
  const auto self = std::this_thread::get_id();
  if (held_ && owner_ == self) throw std::logic_error("nested database write on the same thread");
  if (!held_) {
    held_ = true;
    owner_ = self;
    return;
  }
  auto& turn = own_turn();
  queue_.push_back({.turn = &turn, .thread = self, .weight = current_weight()});
  guard.unlock();
  turn.acquire();  // the releaser made this thread the owner before signalling it
}

// Every waiter ahead of the first light one is heavy, and the first of the queue has been passed
// at least as often as any other: it alone decides whether the light one may pass them.
std::deque<WriteLock::Waiter>::iterator WriteLock::next_in_line() {
  const auto light =
      std::find_if(queue_.begin(), queue_.end(), [](const Waiter& w) { return w.weight == Weight::Light; });
  if (light == queue_.end() || light == queue_.begin() || queue_.front().passed >= kMostPasses) return queue_.begin();
  for (auto heavy = queue_.begin(); heavy != light; ++heavy) ++heavy->passed;
  return light;
}

void WriteLock::unlock() {
  std::unique_lock guard(mutex_);
  if (queue_.empty()) {
    held_ = false;
    owner_ = {};
    return;
  }
  const auto at = next_in_line();
  const auto next = *at;
  queue_.erase(at);
  owner_ = next.thread;
  guard.unlock();
  next.turn->release();
}

std::size_t WriteLock::waiting() {
  std::lock_guard guard(mutex_);
  return queue_.size();
}

}  // namespace zel::db
