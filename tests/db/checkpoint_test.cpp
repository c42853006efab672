#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "db/pool.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "support/temp_dir.hpp"

namespace zel::db {
namespace {

constexpr int kNever = std::numeric_limits<int>::max();

TEST(Checkpoints, TheLogStaysBoundedOverManyCommitsAtItsLimit) {
  struct Case {
    const char* name;
    int background_pages;
    int limit_pages;
    bool bounded;
  };
  constexpr int kLimit = 100;
  const std::vector<Case> cases = {
      {"the committing thread at the limit", kNever, kLimit, true},
      {"the background thread before the limit", 20, kLimit, true},
      {"no checkpoint at all, which the commits would outgrow", kNever, kNever, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TempDir dir;
    const auto file = dir.path() / "t.db";
    auto pool = Pool::open({.file = file, .checkpoint_pages = c.background_pages, .wal_page_limit = c.limit_pages});
    exec(pool->acquire().db(), "CREATE TABLE rows (id INTEGER PRIMARY KEY, body TEXT NOT NULL)");
    const auto page = query_scalar<std::int64_t>(pool->acquire().db(), "PRAGMA page_size");
    // Each commit adds a page or more to the log: six times the limit in all.
    for (int n = 0; n < 6 * kLimit; ++n) {
      auto tx = Transaction::write(*pool);
      exec(tx.db(), "INSERT INTO rows (body) VALUES (?)", std::string(static_cast<std::size_t>(page), 'x'));
      tx.commit();
    }
    // A log frame is a page with its 24-byte header; a commit or two may pass the limit.
    const auto most = static_cast<std::uintmax_t>(2 * kLimit * (page + 24));
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "t.db-wal") <= most, c.bounded);
    EXPECT_EQ(query_scalar<std::int64_t>(pool->acquire().db(), "SELECT COUNT(*) FROM rows"), 6 * kLimit);
  }
}

// With the committing thread's own checkpoint out of reach, the log's pages still reach the
// database: the background thread copies them.
TEST(Checkpoints, TheBackgroundThreadCopiesTheLogIntoTheDatabase) {
  constexpr int kRows = 40;
  const test::TempDir dir;
  const auto file = dir.path() / "t.db";
  auto pool = Pool::open({.file = file, .checkpoint_pages = 10, .wal_page_limit = kNever});
  exec(pool->acquire().db(), "CREATE TABLE rows (id INTEGER PRIMARY KEY, body TEXT NOT NULL)");
  const auto page = query_scalar<std::int64_t>(pool->acquire().db(), "PRAGMA page_size");
  for (int n = 0; n < kRows; ++n) {
    auto tx = Transaction::write(*pool);
    exec(tx.db(), "INSERT INTO rows (body) VALUES (?)", std::string(static_cast<std::size_t>(page), 'x'));
    tx.commit();
  }
  // Each row takes a page of its own and more: the file holds them once a checkpoint ran.
  const auto wanted = static_cast<std::uintmax_t>(kRows * page);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::filesystem::file_size(file) < wanted && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(std::filesystem::file_size(file), wanted);
}

}  // namespace
}  // namespace zel::db
