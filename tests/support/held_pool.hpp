#pragma once
// Every thread of a pool held on a task of its own, so that work posted meanwhile waits, until
// the hold is released or goes.

#include <future>
#include <latch>

#include "http/work_pool.hpp"

namespace zel::test {

class HeldPool {
 public:
  // Returns once every one of the pool's `threads` runs its holding task.
  HeldPool(http::WorkPool& pool, std::size_t threads) {
    std::latch held(static_cast<std::ptrdiff_t>(threads));
    const auto released = release_.get_future().share();
    for (std::size_t i = 0; i < threads; ++i) {
      pool.post([&held, released] {
        held.count_down();
        released.wait();
      });
    }
    held.wait();
  }
  ~HeldPool() { release(); }
  HeldPool(const HeldPool&) = delete;
  HeldPool& operator=(const HeldPool&) = delete;

  void release() {
    if (released_) return;
    released_ = true;
    release_.set_value();
  }

 private:
  std::promise<void> release_;
  bool released_ = false;
};

}  // namespace zel::test
