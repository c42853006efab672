#include "http/work_pool.hpp"

#include <sched.h>

#include <algorithm>

namespace zel::http {

namespace {

// Whether the calling thread serves a background pool, and runs at its level now.
thread_local bool serves_background = false;
thread_local bool in_background = false;

void run_in_background(bool background) {
  if (!serves_background || in_background == background) return;
  // Lowering needs no privilege, nor does going back to the level the thread started at; a
  // failure leaves the thread as it was.
  const sched_param param{};
  if (::sched_setscheduler(0, background ? SCHED_IDLE : SCHED_OTHER, &param) == 0) in_background = background;
}

}  // namespace

WorkPool::Foreground::Foreground() : raised_(in_background) { run_in_background(false); }

WorkPool::Foreground::~Foreground() {
  if (raised_) run_in_background(true);
}

WorkPool::WorkPool(std::size_t max_threads, Priority priority)
    : max_threads_(std::max<std::size_t>(1, max_threads)), priority_(priority) {}

WorkPool::~WorkPool() { join(); }

void WorkPool::enqueue(std::unique_ptr<Job> job) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(job));
  // An idle thread takes one queued job each; the jobs beyond them need threads of their own.
  if (!stopping_ && queue_.size() > idle_ && threads_.size() < max_threads_) {
    threads_.emplace_back([this] { serve(); });
  } else {
    arrived_.notify_one();
  }
}

void WorkPool::serve() {
  // A nice level is not enough: at nice 10 a thread still ran out slices of tens of milliseconds
  // while an I/O thread waited.
  serves_background = priority_ == Priority::Background;
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    arrived_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;
    auto job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    run_in_background(true);
    job->run();
    job.reset();  // what the work holds goes before the thread waits again
    run_in_background(false);
    lock.lock();
  }
}

// The threads leave once the queue is empty, so work posted by work still runs; what is posted
// after the last one left is dropped, outside the lock since its captures may post again.
void WorkPool::join() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    threads.swap(threads_);
  }
  arrived_.notify_all();
  for (auto& thread : threads) thread.join();
  std::deque<std::unique_ptr<Job>> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(queue_);
  }
}

std::size_t WorkPool::started_threads() {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

}  // namespace zel::http
