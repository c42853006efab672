#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "db/pool.hpp"
#include "db/transaction.hpp"

namespace zel::db {

// The write that a function given to db::write runs in (db/transaction.hpp states its contract).
class Write {
 public:
  Write(const Write&) = delete;
  Write& operator=(const Write&) = delete;

  Database& db() { return tx_.db(); }
  // Runs once the commit is durable, in the order of the commits, before the next write begins;
  // dropped if the write fails. It must not throw nor write.
  void after_commit(std::function<void()> action) { tx_.after_commit(std::move(action)); }
  // The write is undone when the function returns, instead of committed, and what it queued
  // dropped: for a refusal that it answers.
  void roll_back() { rolled_back_ = true; }
  // For the helpers that still take the transaction itself; they never end it.
  Transaction& transaction() { return tx_; }

 private:
  friend void run_in_turn(Pool& pool, void (*body)(void* context, Write& write), void* context);
  explicit Write(Transaction& tx) : tx_(tx) {}

  Transaction& tx_;
  bool rolled_back_ = false;
};

// For the holder of the pool's write lock: begins a write, runs `body` on it, then commits it,
// or rolls it back when asked or when `body` throws, which is rethrown.
void run_in_turn(Pool& pool, void (*body)(void* context, Write& write), void* context);

namespace detail {

template <class Fn>
class QueuedWrite final : public WriteLock::Job {
 public:
  using Value = std::invoke_result_t<Fn&, Write&>;
  static_assert(!std::is_reference_v<Value>, "a write returns a value, which outlives it");

  QueuedWrite(Pool& pool, Fn& fn) : pool_(pool), fn_(fn) {}

  void run() noexcept override {
    try {
      run_in_turn(
          pool_, [](void* self, Write& write) { static_cast<QueuedWrite*>(self)->call(write); }, this);
    } catch (...) {
      result_.reset();
      error_ = std::current_exception();
    }
  }

  Value take() {
    if (error_) std::rethrow_exception(error_);
    if constexpr (!std::is_void_v<Value>) return std::move(*result_);
  }

 private:
  using Stored = std::conditional_t<std::is_void_v<Value>, std::monostate, Value>;

  void call(Write& write) {
    if constexpr (std::is_void_v<Value>) {
      fn_(write);
      result_.emplace();
    } else {
      result_.emplace(fn_(write));
    }
  }

  Pool& pool_;
  Fn& fn_;
  std::optional<Stored> result_;
  std::exception_ptr error_;
};

}  // namespace detail

// Runs `fn(db::Write&)` as one write of the pool, in the writers' line: committed when `fn`
// returns, rolled back when it throws, which is rethrown here. Its value comes back only once
// the commit is durable and what the write queued has run. `fn` may run on the thread that
// holds the write lock when its turn comes, while this one waits: it must not depend on the
// calling thread.
template <class Fn>
auto write(Pool& pool, Fn&& fn) {
  detail::QueuedWrite<std::remove_reference_t<Fn>> queued(pool, fn);
  pool.write_lock().run(queued);
  return queued.take();
}

}  // namespace zel::db
