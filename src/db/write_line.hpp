#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <semaphore>

#include "common/work_weight.hpp"

namespace zel::db {

// One write waiting for the writers' thread; its caller owns it and sleeps on `done` until it ran.
struct QueuedWrite {
  std::function<void()> run;  // keeps its own outcome: it does not throw
  Weight weight = Weight::Light;
  std::binary_semaphore* done = nullptr;
};

// The writes waiting for their turn, in arrival order, but a light write goes before the heavy
// ones queued ahead of it, until one of them has been passed kMostPasses times.
class WriteLine {
 public:
  void push(QueuedWrite& write) { queue_.push_back({&write}); }
  bool empty() const { return queue_.empty(); }
  std::size_t size() const { return queue_.size(); }
  // The write whose turn comes now, out of the line; the line is not empty.
  QueuedWrite& take();

 private:
  struct Waiting {
    QueuedWrite* write;
    std::size_t passed = 0;  // by light writes that came after it
  };

  std::deque<Waiting> queue_;
};

}  // namespace zel::db
