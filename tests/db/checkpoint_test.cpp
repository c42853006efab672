#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "db/pool.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "db/write.hpp"
#include "support/temp_dir.hpp"

namespace zel::db {
namespace {

constexpr int kNever = std::numeric_limits<int>::max();
constexpr int kLogThreshold = 50;

// A pool on a file of its own with a table of small rows: each commit of one row adds one log
// frame, a few more when a page splits.
struct CheckpointFixture {
  explicit CheckpointFixture(int threshold)
      : pool(Pool::open({.file = dir.path() / "t.db", .checkpoint_pages = threshold})) {
    exec(pool->acquire().db(), "CREATE TABLE rows (id INTEGER PRIMARY KEY, n INTEGER NOT NULL)");
    page = query_scalar<std::int64_t>(pool->acquire().db(), "PRAGMA page_size");
  }

  void commit_row() { write_statement(*pool, "INSERT INTO rows (n) VALUES (?)", ++rows); }

  // The log file's size in frames, each a page with its 24-byte header.
  std::uintmax_t log_frames() const {
    return std::filesystem::file_size(dir.path() / "t.db-wal") / static_cast<std::uintmax_t>(page + 24);
  }

  std::int64_t stored_rows() { return query_scalar<std::int64_t>(pool->acquire().db(), "SELECT COUNT(*) FROM rows"); }

  test::TempDir dir;
  std::shared_ptr<Pool> pool;
  std::int64_t page = 0;
  std::int64_t rows = 0;
};

// The commits run one after the other without waiting for the checkpointer, which takes its turn
// in the writers' queue.
TEST(Checkpoints, TheLogStaysNearItsThresholdThroughABurstOfCommits) {
  struct Case {
    const char* name;
    int threshold;
    bool bounded;
  };
  constexpr int kCommits = 20 * kLogThreshold;
  const std::vector<Case> cases = {
      {"the checkpointer", kLogThreshold, true},
      {"no checkpoint at all, which the commits outgrow", kNever, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CheckpointFixture fixture(c.threshold);
    for (int n = 0; n < kCommits; ++n) fixture.commit_row();
    fixture.pool->checkpointer().wait_idle();
    EXPECT_EQ(fixture.log_frames() <= 10 * kLogThreshold, c.bounded) << fixture.log_frames();
    EXPECT_EQ(fixture.stored_rows(), kCommits);
    const auto counts = fixture.pool->checkpointer().counts();
    // One checkpoint each time the log passes its threshold, not one for every commit after it;
    // with no reader in the way, each starts the log over.
    EXPECT_LE(counts.checkpoints, 2 * kCommits / kLogThreshold);
    EXPECT_EQ(counts.restarts, counts.checkpoints);
    EXPECT_EQ(counts.checkpoints > 0, c.bounded);
  }
}

TEST(Checkpoints, TheLogStartsOverOnceItPassesItsThreshold) {
  CheckpointFixture fixture(kLogThreshold);
  constexpr int kCommits = 5 * kLogThreshold;
  for (int n = 0; n < kCommits; ++n) {
    fixture.commit_row();
    fixture.pool->checkpointer().wait_idle();
  }
  // Written again from its beginning each time: the file never grew past the threshold and the
  // frames of the commit that crossed it.
  EXPECT_LE(fixture.log_frames(), kLogThreshold + 3);
  const auto counts = fixture.pool->checkpointer().counts();
  EXPECT_GE(counts.checkpoints, kCommits / kLogThreshold - 1);
  EXPECT_LE(counts.checkpoints, kCommits / kLogThreshold);
  EXPECT_EQ(counts.restarts, counts.checkpoints);
  EXPECT_EQ(fixture.stored_rows(), kCommits);
}

// A reader keeps the log from starting over while it reads; the checkpoints then come every
// quarter of a threshold of new pages, not at every commit, and the first one after it ends
// starts the log over.
TEST(Checkpoints, AReaderHoldingTheLogDelaysItsRestartWithoutACheckpointPerCommit) {
  CheckpointFixture fixture(kLogThreshold);
  constexpr int kCommits = 4 * kLogThreshold;
  {
    auto reader = Transaction::read(*fixture.pool);
    EXPECT_EQ(query_scalar<std::int64_t>(reader.db(), "SELECT COUNT(*) FROM rows"), 0);
    for (int n = 0; n < kCommits; ++n) {
      fixture.commit_row();
      fixture.pool->checkpointer().wait_idle();
    }
    const auto counts = fixture.pool->checkpointer().counts();
    EXPECT_EQ(counts.restarts, 0u);
    EXPECT_GE(counts.checkpoints, 1u);
    EXPECT_LE(counts.checkpoints, 4 * kCommits / kLogThreshold);
    EXPECT_GE(fixture.log_frames(), kCommits);
  }
  const auto before = fixture.pool->checkpointer().counts().checkpoints;
  for (int n = 0; n < kLogThreshold; ++n) {
    fixture.commit_row();
    fixture.pool->checkpointer().wait_idle();
  }
  const auto counts = fixture.pool->checkpointer().counts();
  EXPECT_EQ(counts.checkpoints, before + 1);
  EXPECT_EQ(counts.restarts, 1u);
  EXPECT_EQ(fixture.stored_rows(), kCommits + kLogThreshold);
}

// The log's pages reach the database file itself, not only the log.
TEST(Checkpoints, TheCheckpointerCopiesTheLogIntoTheDatabase) {
  constexpr int kRows = 40;
  const test::TempDir dir;
  const auto file = dir.path() / "t.db";
  auto pool = Pool::open({.file = file, .checkpoint_pages = 10});
  exec(pool->acquire().db(), "CREATE TABLE rows (id INTEGER PRIMARY KEY, body TEXT NOT NULL)");
  const auto page = query_scalar<std::int64_t>(pool->acquire().db(), "PRAGMA page_size");
  for (int n = 0; n < kRows; ++n) {
    write_statement(*pool, "INSERT INTO rows (body) VALUES (?)", std::string(static_cast<std::size_t>(page), 'x'));
  }
  pool->checkpointer().wait_idle();
  // Each row takes two pages: the file holds most of them once the checkpoints ran, all but the
  // last few commits' since the last one.
  EXPECT_GE(std::filesystem::file_size(file), static_cast<std::uintmax_t>(kRows * page));
}

}  // namespace
}  // namespace zel::db
