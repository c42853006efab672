#pragma once
// Clocks whose time a test decides; safe to read from the server's threads.

#include <atomic>

#include "common/clock.hpp"

namespace zel::test {

// Always the same instant, until the test moves it.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(Instant at) : ticks_(at.time_since_epoch().count()) {}

  Instant now() const override { return Instant(std::chrono::microseconds(ticks_.load())); }
  void advance(std::chrono::microseconds by) { ticks_ += by.count(); }

 private:
  std::atomic<std::int64_t> ticks_;
};

// Each reading one step later than the one before, starting at `start`.
class SteppedClock final : public Clock {
 public:
  SteppedClock(Instant start, std::chrono::microseconds step) : next_(start.time_since_epoch().count()), step_(step) {}

  Instant now() const override { return Instant(std::chrono::microseconds(next_.fetch_add(step_.count()))); }

 private:
  mutable std::atomic<std::int64_t> next_;
  std::chrono::microseconds step_;
};

}  // namespace zel::test
