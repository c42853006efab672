#pragma once
// A capacity shared by the connections: the bytes of the request bodies in flight, the
// places in the hashing queue.

#include <atomic>
#include <cstddef>
#include <memory>

namespace zel::http {

class Budget {
 public:
  explicit Budget(std::size_t capacity) : capacity_(capacity) {}

  // Takes `units` more; false, taking nothing, when they do not fit.
  bool take(std::size_t units);
  void give_back(std::size_t units) { used_ -= units; }

 private:
  const std::size_t capacity_;
  std::atomic<std::size_t> used_ = 0;
};

// One request's part of a budget, given back when it ends or is released.
class Reservation {
 public:
  explicit Reservation(std::shared_ptr<Budget> budget) : budget_(std::move(budget)) {}
  ~Reservation() { release(); }
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;

  // Holds `units` in all; false when the budget cannot give the difference.
  bool grow_to(std::size_t units);
  void release();

 private:
  std::shared_ptr<Budget> budget_;
  std::size_t held_ = 0;
};

}  // namespace zel::http
