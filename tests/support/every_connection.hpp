#pragma once
// Every connection of a pool at once, the writers' own included, which no request then holds:
// for hooks set on each of them while the pool is quiet.

#include <sqlite3.h>

#include <functional>
#include <vector>

#include "db/pool.hpp"
#include "db/transaction.hpp"

namespace zel::test {

inline void for_each_connection(db::Pool& pool, const std::function<void(sqlite3*)>& action) {
  std::vector<db::Connection> all;
  for (std::size_t i = 0; i < pool.options().max_connections; ++i) all.push_back(pool.acquire());
  for (auto& connection : all) action(connection.db().getHandle());
  db::with_write_connection(pool, [&](db::Database& db) { action(db.getHandle()); });
}

}  // namespace zel::test
