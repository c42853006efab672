#include "db/write_lock.hpp"

#include <stdexcept>

namespace zel::db {
namespace {

// Each thread waits for its turn on a semaphore of its own, which lives as long as the thread,
// so that a release may signal it after letting the mutex go: the waiter then wakes once, to a
// lock already its own or to its job done, instead of waking to a mutex still held and sleeping
// on it again.
std::binary_semaphore& own_turn() {
  thread_local std::binary_semaphore turn{0};
  return turn;
}

}  // namespace

bool WriteLock::take(Job* job) {
  std::unique_lock guard(mutex_);
  const auto self = std::this_thread::get_id();
  if (held_ && owner_ == self) throw std::logic_error("nested database write on the same thread");
  if (!held_) {
    held_ = true;
    owner_ = self;
    return true;
  }
  auto& turn = own_turn();
  queue_.push_back({&turn, self, job});
  guard.unlock();
  turn.acquire();  // the releaser made this thread the owner, or ran its job, before signalling it
  return job == nullptr || !job->ran_;
}

void WriteLock::lock() { take(nullptr); }

void WriteLock::unlock() {
  std::unique_lock guard(mutex_);
  hand_on(guard);
}

void WriteLock::hand_on(std::unique_lock<std::mutex>& guard) {
  if (queue_.empty()) {
    held_ = false;
    owner_ = {};
    return;
  }
  const auto next = queue_.front();
  queue_.pop_front();
  owner_ = next.thread;
  guard.unlock();
  next.turn->release();
}

void WriteLock::run(Job& job) {
  if (!take(&job)) return;
  job.run();
  pass_on();
}

void WriteLock::pass_on() {
  std::unique_lock guard(mutex_);
  for (int ran = 0; ran < kJobsRunForOthers && !queue_.empty() && queue_.front().job != nullptr; ++ran) {
    const auto next = queue_.front();
    queue_.pop_front();
    guard.unlock();
    next.job->run();
    next.job->ran_ = true;
    next.turn->release();
    guard.lock();
  }
  hand_on(guard);
}

std::size_t WriteLock::waiting() {
  std::lock_guard guard(mutex_);
  return queue_.size();
}

}  // namespace zel::db
