#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "common/work_weight.hpp"
#include "db/pool.hpp"
#include "db/statement.hpp"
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
  // Whether the engine ended the write after a failed statement: it can then only fail.
  bool ended() { return db().turn()->ended(); }

 private:
  friend struct detail::WriteEnds;
  explicit Write(Transaction& tx) : tx_(tx) {}

  Transaction& tx_;
  bool rolled_back_ = false;
};

namespace detail {

struct WriteEnds {
  static Transaction begin(Pool& pool) { return Transaction::write(pool); }
  static Write open(Transaction& tx) { return Write(tx); }
  static void end(Write& write) {
    if (write.rolled_back_) return write.tx_.roll_back();
    write.tx_.commit();
  }
};

template <class Fn>
decltype(auto) run_in(Fn& fn, Write& write) {
  if constexpr (std::is_invocable_v<Fn&, Write&>) {
    return fn(write);
  } else {
    return fn(write.db());
  }
}

template <class Fn>
using WriteValue = std::remove_cvref_t<decltype(run_in(std::declval<Fn&>(), std::declval<Write&>()))>;

// The whole write, on the writers' thread.
template <class Fn>
WriteValue<Fn> run_write(Pool& pool, Fn& fn) {
  auto tx = WriteEnds::begin(pool);
  auto in_write = WriteEnds::open(tx);
  if constexpr (std::is_void_v<WriteValue<Fn>>) {
    run_in(fn, in_write);
    WriteEnds::end(in_write);
  } else {
    auto value = run_in(fn, in_write);
    WriteEnds::end(in_write);
    return value;
  }
}

// What a write ended with, kept by the writers' thread for its caller.
template <class Value>
class Outcome {
 public:
  template <class Make>
  void keep(Make&& make) noexcept {
    try {
      if constexpr (std::is_void_v<Value>) {
        make();
      } else {
        value_.emplace(make());
      }
    } catch (...) {
      error_ = std::current_exception();
    }
  }

  Value take() {
    if (error_) std::rethrow_exception(error_);
    if constexpr (!std::is_void_v<Value>) return std::move(*value_);
  }

 private:
  [[no_unique_address]] std::conditional_t<std::is_void_v<Value>, std::monostate, std::optional<Value>> value_;
  std::exception_ptr error_;
};

}  // namespace detail

// Runs `fn` as one write of the pool, in the writers' line (db/write_lock.hpp), on the writers'
// thread: committed when `fn` returns, rolled back when it throws, which is rethrown here. `fn`
// takes the db::Write, or only its connection when it announces nothing. Its value comes back
// only once the commit is durable and what the write queued has run.
template <class Fn>
auto write(Pool& pool, Fn&& fn) {
  detail::Outcome<detail::WriteValue<Fn>> outcome;
  pool.write_lock().run(current_weight(),
                        [&]() noexcept { outcome.keep([&] { return detail::run_write(pool, fn); }); });
  return outcome.take();
}

// One statement run as a write; the number of rows it changed.
template <class... Args>
int write_statement(Pool& pool, const char* sql, const Args&... args) {
  return write(pool, [&](Database& db) { return exec(db, sql, args...); });
}

}  // namespace zel::db
