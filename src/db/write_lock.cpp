#include "db/write_lock.hpp"

#include <stdexcept>
#include <utility>

#include "db/error.hpp"

namespace zel::db {
namespace {

// Each thread waits for its turn, or for its write, on a semaphore of its own, which lives as
// long as the thread, so that it may be signalled after the mutex is let go: the waiter then
// wakes once, to a lock already its own or a write already done.
std::binary_semaphore& own_turn() {
  thread_local std::binary_semaphore turn{0};
  return turn;
}

}  // namespace

WriteLock::~WriteLock() { stop(); }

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
  holders_.push_back({.turn = &turn, .thread = self});
  guard.unlock();
  turn.acquire();  // the releaser made this thread the owner before signalling it
}

void WriteLock::unlock() {
  std::unique_lock guard(mutex_);
  pass_on(guard);
}

void WriteLock::pass_on(std::unique_lock<std::mutex>& guard) {
  if (holders_.empty()) {
    held_ = false;
    owner_ = {};
    const bool writes_wait = !writes_.empty();
    guard.unlock();
    if (writes_wait) wanted_.notify_one();
    return;
  }
  const auto next = holders_.front();
  holders_.pop_front();
  owner_ = next.thread;
  guard.unlock();
  next.turn->release();
}

void WriteLock::run(Weight weight, std::function<void()> write) {
  QueuedWrite queued{.run = std::move(write), .weight = weight, .done = &own_turn()};
  {
    std::lock_guard guard(mutex_);
    if (held_ && owner_ == std::this_thread::get_id()) {
      throw std::logic_error("nested database write on the same thread");
    }
    if (stopping_) throw DbError("the pool's writes have ended");
    // Before it queues: a thread that cannot start leaves nothing in the line.
    if (!writer_.joinable()) writer_ = std::thread([this] { drain(); });
    writes_.push(queued);
  }
  wanted_.notify_one();
  queued.done->acquire();
}

void WriteLock::drain() {
  const auto self = std::this_thread::get_id();
  std::unique_lock guard(mutex_);
  for (;;) {
    wanted_.wait(guard, [this] { return (!held_ && !writes_.empty()) || (stopping_ && writes_.empty()); });
    if (writes_.empty()) return;
    held_ = true;
    owner_ = self;
    auto& write = writes_.take();
    guard.unlock();
    {
      const WeightScope weighs(write.weight);
      write.run();
    }
    // Its caller may return as soon as it is signalled, and take `write` with it.
    auto* done = write.done;
    done->release();
    guard.lock();
    pass_on(guard);
    guard.lock();
  }
}

void WriteLock::stop() {
  std::thread writer;
  {
    std::lock_guard guard(mutex_);
    stopping_ = true;
    writer = std::move(writer_);
  }
  wanted_.notify_all();
  if (writer.joinable()) writer.join();
}

std::size_t WriteLock::waiting() {
  std::lock_guard guard(mutex_);
  return holders_.size() + writes_.size();
}

}  // namespace zel::db
