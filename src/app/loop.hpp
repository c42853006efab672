#pragma once
// One background loop on a timer of any clock: the program's run on the steady clock, and a
// test can run them on a clock of its own, which moves only when it says.

#include <boost/asio/post.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/loops.hpp"

namespace zel {

// One pass of the loop: what it throws is logged, and the loop goes on.
void run_pass(const LoopSpec& spec, const AppState& state);

template <class Timer>
class Loop : public std::enable_shared_from_this<Loop<Timer>> {
 public:
  Loop(Runtime& runtime, AppState state, LoopSpec spec)
      : timer_(runtime.io()), blocking_(runtime.blocking()), state_(std::move(state)), spec_(std::move(spec)) {}

  // `next` runs once this loop's first tick is done.
  void start(std::function<void()> next) {
    next_ = std::move(next);
    start_ = Timer::clock_type::now();
    wait_for_tick();
  }

 private:
  void wait_for_tick() {
    // Deadlines are counted from the start, so a late pass never shifts the later ones.
    timer_.expires_at(start_ + spec_.period * ticks_);
    timer_.async_wait([self = this->shared_from_this()](const boost::system::error_code& ec) {
      if (!ec) self->on_tick();
    });
  }

  void on_tick() {
    const bool skipped = spec_.skip_first_tick && ticks_ == 0;
    ++ticks_;
    if (skipped) {
      first_tick_done();
      return wait_for_tick();
    }
    blocking_.post([self = this->shared_from_this()] {
      run_pass(self->spec_, self->state_);
      boost::asio::post(self->timer_.get_executor(), [self] {
        self->first_tick_done();
        self->wait_for_tick();
      });
    });
  }

  void first_tick_done() {
    if (next_) std::exchange(next_, nullptr)();
  }

  Timer timer_;
  http::WorkPool& blocking_;
  AppState state_;
  LoopSpec spec_;
  typename Timer::time_point start_;
  std::int64_t ticks_ = 0;
  std::function<void()> next_;
};

// spawn_loops on timers of type Timer. Each loop starts once the one before has had its first
// tick: started together, their first passes would each take a thread of the blocking pool and a
// database connection, kept idle after.
template <class Timer>
void spawn_loops_on(Runtime& runtime, const AppState& state, std::vector<LoopSpec> loops) {
  std::function<void()> start_rest;
  for (auto spec = loops.rbegin(); spec != loops.rend(); ++spec) {
    auto loop = std::make_shared<Loop<Timer>>(runtime, state, std::move(*spec));
    start_rest = [loop, next = std::move(start_rest)]() mutable { loop->start(std::move(next)); };
  }
  if (start_rest) boost::asio::post(runtime.io(), std::move(start_rest));
}

}  // namespace zel
