#pragma once
// The page caches of the pool's connections. SQLite's default of 2 MB per connection is less
// than one report over a year of orders touches, so each such read went back to the kernel for
// most of its pages. Each cache may now hold the whole file, up to its share, and SQLite's soft
// heap limit keeps every cache of the process together within one budget: past it, a cache
// reuses its own oldest pages instead of taking more memory. No memory map: an I/O error on a
// mapped page kills the process, where a read answers it as an error.

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "db/database.hpp"

namespace zel::db {

struct PageCacheBudget {
  // SQLite's heap, all connections together.
  std::int64_t total_bytes = std::int64_t{64} << 20;
  // One pooled connection: the readers of long histories run on them.
  std::int64_t reader_bytes = std::int64_t{32} << 20;
  // The writers' own one, whose cache only its own commits touch.
  std::int64_t writer_bytes = std::int64_t{16} << 20;
};

// The cache a connection gets for a file of `file_bytes`: the whole file and room for it to grow,
// within the connection's share, and never below SQLite's default.
std::int64_t page_cache_bytes(std::uintmax_t file_bytes, bool writer, const PageCacheBudget& budget = {});

// Sizes `db`'s page cache for `file` as it is now, and holds the process to the budget.
void size_page_cache(Database& db, const std::filesystem::path& file, bool writer, const PageCacheBudget& budget = {});

}  // namespace zel::db
