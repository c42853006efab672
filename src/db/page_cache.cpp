#include "db/page_cache.hpp"

#include <algorithm>
#include <string>
#include <system_error>

namespace zel::db {
namespace {

// A connection lives up to half an hour: its cache should not be outgrown meanwhile.
constexpr std::uintmax_t kGrowthBytes = 8 << 20;

}  // namespace

std::int64_t page_cache_bytes(std::uintmax_t file_bytes, std::size_t connections, const PageCacheBudget& budget) {
  const auto share = static_cast<std::uintmax_t>(budget.total_bytes) / std::max<std::size_t>(1, connections);
  return static_cast<std::int64_t>(std::min(file_bytes + kGrowthBytes, share));
}

void size_page_cache(Database& db, const std::filesystem::path& file, std::size_t connections,
                     const PageCacheBudget& budget) {
  std::error_code ec;
  const auto file_bytes = std::filesystem::file_size(file, ec);
  // A negative size is in KiB, whatever the page size; SQLite counts each page's own header in it.
  const auto kib = std::max<std::int64_t>(1, page_cache_bytes(ec ? 0 : file_bytes, connections, budget) / 1024);
  db.exec("PRAGMA cache_size = -" + std::to_string(kib));
}

}  // namespace zel::db
