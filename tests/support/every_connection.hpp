#pragma once
// Every connection of a pool at once, the writers' own included, which no request then holds:
// for hooks set on each of them while the pool is quiet.

#include <sqlite3.h>

#include <functional>
#include <mutex>
#include <vector>

#include "db/pool.hpp"

namespace zel::test {

inline void for_each_connection(db::Pool& pool, const std::function<void(sqlite3*)>& action) {
  std::vector<db::Connection> all;
  for (std::size_t i = 0; i < pool.options().max_connections; ++i) all.push_back(pool.acquire());
  for (auto& connection : all) action(connection.db().getHandle());
  // The writers' own, outside any transaction: an action that traces statements sees none of its own.
  const std::lock_guard writers(pool.write_lock());
  auto writer = pool.acquire_writer();
  action(writer.db().getHandle());
}

}  // namespace zel::test
