#pragma once

#include <functional>
#include <type_traits>
#include <utility>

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

}  // namespace detail

// Runs `fn` as one write of the pool, in the writers' line: committed when `fn` returns, rolled
// back when it throws, which is rethrown. `fn` takes the db::Write, or only its connection when
// it announces nothing. Its value comes back only once the commit is durable and what the write
// queued has run.
template <class Fn>
auto write(Pool& pool, Fn&& fn) {
  auto tx = detail::WriteEnds::begin(pool);
  auto in_write = detail::WriteEnds::open(tx);
  if constexpr (std::is_void_v<decltype(detail::run_in(fn, in_write))>) {
    detail::run_in(fn, in_write);
    detail::WriteEnds::end(in_write);
  } else {
    auto value = detail::run_in(fn, in_write);
    detail::WriteEnds::end(in_write);
    return value;
  }
}

// One statement run as a write; the number of rows it changed.
template <class... Args>
int write_statement(Pool& pool, const char* sql, const Args&... args) {
  return write(pool, [&](Database& db) { return exec(db, sql, args...); });
}

}  // namespace zel::db
