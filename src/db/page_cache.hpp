#pragma once
// The page caches of the pool's connections. SQLite's default of 2 MB per connection is less
// than one report over a year of orders touches, so each such read went back to the kernel for
// most of its pages. Each cache may now hold the whole file, up to its share of one total for
// all the pool's connections together: past it, a cache reuses its own oldest pages instead of
// taking more memory. The shares are arithmetic, not SQLite's soft heap limit, which counts
// nothing once the engine's memory statistics are off (db/engine.hpp). No memory map: an I/O
// error on a mapped page kills the process, where a read answers it as an error.

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "db/database.hpp"

namespace zel::db {

struct PageCacheBudget {
  // The page caches of every connection of one pool, the writers' own included.
  std::int64_t total_bytes = std::int64_t{64} << 20;
};

// The cache of one of `connections` connections for a file of `file_bytes`: the whole file and
// room for it to grow, within an equal share of the total.
std::int64_t page_cache_bytes(std::uintmax_t file_bytes, std::size_t connections, const PageCacheBudget& budget = {});

// Sizes `db`'s page cache for `file` as it is now, as one of `connections`.
void size_page_cache(Database& db, const std::filesystem::path& file, std::size_t connections,
                     const PageCacheBudget& budget = {});

}  // namespace zel::db
