#include "http/work_pool.hpp"

#include <algorithm>

#include "common/thread_level.hpp"

namespace zel::http {

WorkPool::WorkPool(std::size_t max_threads, Priority priority) : WorkPool(max_threads, max_threads, priority) {}

WorkPool::WorkPool(std::size_t max_threads, std::size_t most_heavy, Priority priority)
    : max_threads_(std::max<std::size_t>(1, max_threads)),
      most_heavy_(std::clamp<std::size_t>(most_heavy, 1, max_threads_)),
      priority_(priority) {}

WorkPool::~WorkPool() { join(); }

void WorkPool::enqueue(Weight weight, std::unique_ptr<Job> job) {
  std::lock_guard lock(mutex_);
  if (weight == Weight::Light) {
    light_.push_back({std::move(job)});
  } else {
    heavy_.push_back({std::move(job)});
  }
  // An idle thread takes one startable job each; the jobs beyond them need threads of their own.
  if (!stopping_ && startable() > idle_ && threads_.size() < max_threads_) {
    threads_.emplace_back([this] { serve(); });
  } else {
    arrived_.notify_one();
  }
}

std::size_t WorkPool::startable() const {
  return light_.size() + std::min(heavy_.size(), most_heavy_ - running_heavy_);
}

// Heavy work passed by light work is counted only while it could have started instead.
WorkPool::Taken WorkPool::take() {
  const bool heavy_may_start = !heavy_.empty() && running_heavy_ < most_heavy_;
  const bool light_first = !light_.empty() && (!heavy_may_start || heavy_.front().passed < kMostPasses);
  auto& from = light_first ? light_ : heavy_;
  Taken taken{std::move(from.front().job), light_first ? Weight::Light : Weight::Heavy};
  from.pop_front();
  if (!light_first) {
    ++running_heavy_;
  } else if (heavy_may_start) {
    for (auto& heavy : heavy_) ++heavy.passed;
  }
  return taken;
}

void WorkPool::serve() {
  // A nice level is not enough: at nice 10 a thread still ran out slices of tens of milliseconds
  // while an I/O thread waited.
  if (priority_ == Priority::Background) serve_in_background();
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    arrived_.wait(lock, [this] { return stopping_ || startable() > 0; });
    --idle_;
    // Heavy work held back by the threads running heavy work is theirs to take when they finish.
    if (startable() == 0) return;
    auto [job, weight] = take();
    // A thread that finished heavy work may have left the heavy work it made startable to an
    // idle thread, by taking light work.
    if (idle_ > 0 && startable() > 0) arrived_.notify_one();
    lock.unlock();
    run_in_background(true);
    {
      const WeightScope weighs(weight);
      job->run();
      job.reset();  // what the work holds goes before the thread waits again
    }
    run_in_background(false);
    lock.lock();
    if (weight == Weight::Heavy) --running_heavy_;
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
  std::deque<Queued> dropped_light;
  std::deque<Queued> dropped_heavy;
  {
    std::lock_guard lock(mutex_);
    dropped_light.swap(light_);
    dropped_heavy.swap(heavy_);
  }
}

std::size_t WorkPool::started_threads() {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

}  // namespace zel::http
