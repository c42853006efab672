#include "db/page_cache.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <system_error>

namespace zel::db {
namespace {

constexpr std::int64_t kDefaultCacheBytes = 2000 * 1024;
// A connection lives up to half an hour: its cache should not be outgrown meanwhile.
constexpr std::int64_t kGrowthBytes = 8 << 20;

}  // namespace

std::int64_t page_cache_bytes(std::uintmax_t file_bytes, bool writer, const PageCacheBudget& budget) {
  const auto share = writer ? budget.writer_bytes : budget.reader_bytes;
  const auto wanted = std::min<std::uintmax_t>(file_bytes + kGrowthBytes, static_cast<std::uintmax_t>(share));
  return std::max(kDefaultCacheBytes, static_cast<std::int64_t>(wanted));
}

void size_page_cache(Database& db, const std::filesystem::path& file, bool writer, const PageCacheBudget& budget) {
  std::error_code ec;
  const auto file_bytes = std::filesystem::file_size(file, ec);
  // A negative size is in KiB, whatever the page size.
  const auto kib = page_cache_bytes(ec ? 0 : file_bytes, writer, budget) / 1024;
  db.exec("PRAGMA cache_size = -" + std::to_string(kib));
  sqlite3_soft_heap_limit64(budget.total_bytes);
}

}  // namespace zel::db
