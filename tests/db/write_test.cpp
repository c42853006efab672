// A write given as a function: ended by its return or its exception, and run by whichever
// writer holds the lock when its turn comes.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "db/pool.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "support/disk_faults.hpp"
#include "support/temp_dir.hpp"

namespace zel::db {
namespace {

class DbWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    test::DiskFaults::install();
    pool = Pool::open({.file = dir.path() / "t.db"});
    pool->acquire().db().exec("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT NOT NULL)");
  }

  std::int64_t notes() { return query_scalar<std::int64_t>(pool->acquire().db(), "SELECT count(*) FROM notes"); }

  static std::int64_t insert_note(Write& write) {
    exec(write.db(), "INSERT INTO notes (body) VALUES ('n')");
    return sqlite3_last_insert_rowid(write.db().getHandle());
  }

  // Waits until `count` writers stand in line behind the holder.
  void wait_for_line(std::size_t count) {
    while (pool->write_lock().waiting() != count) std::this_thread::yield();
  }

  test::TempDir dir;
  std::shared_ptr<Pool> pool;
};

TEST_F(DbWrite, ItsValueComesBackOnceCommittedAndWhatItQueuedRan) {
  bool announced = false;
  const auto id = write(*pool, [&](Write& w) {
    w.after_commit([&] { announced = true; });
    return insert_note(w);
  });
  EXPECT_TRUE(announced);
  EXPECT_EQ(query_scalar<std::int64_t>(pool->acquire().db(), "SELECT max(id) FROM notes"), id);
}

// Every way a write ends without its commit: nothing stored, nothing announced, and the write
// after it taken as usual.
struct UnstoredEnding {
  const char* name;
  bool (*end)(Pool& pool, Write& w);  // true when the function returned
};

const UnstoredEnding kUnstoredEndings[] = {
    {"Throws", [](Pool&, Write&) -> bool { throw std::invalid_argument("refused"); }},
    {"RollsBack",
     [](Pool&, Write& w) {
       w.roll_back();
       return true;
     }},
    {"NestsAWriteOnItsThread",
     [](Pool& pool, Write&) {
       write(pool, [](Write&) {});
       return true;
     }},
};

class UnstoredWrite : public DbWrite, public ::testing::WithParamInterface<UnstoredEnding> {};

TEST_P(UnstoredWrite, StoresAndAnnouncesNothing) {
  bool announced = false;
  bool returned = false;
  try {
    returned = write(*pool, [&](Write& w) {
      insert_note(w);
      w.after_commit([&] { announced = true; });
      return GetParam().end(*pool, w);
    });
  } catch (const std::invalid_argument&) {
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "nested database write on the same thread");
  }
  EXPECT_EQ(returned, std::string(GetParam().name) == "RollsBack");
  EXPECT_FALSE(announced);
  EXPECT_EQ(notes(), 0);
  write(*pool, insert_note);
  EXPECT_EQ(notes(), 1);
}

INSTANTIATE_TEST_SUITE_P(Endings, UnstoredWrite, ::testing::ValuesIn(kUnstoredEndings),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Writers that queued while the lock was held run one after another on the first one's thread,
// in arrival order, each announced before the next begins; the one that throws fails alone, to
// its own caller. A holder of its own stretch in the line (the checkpointer) keeps its place.
TEST_F(DbWrite, WritersInLineRunOnTheThreadThatHoldsTheLock) {
  constexpr std::size_t kBefore = 3;  // writers ahead of the stretch, then as many after it
  static_assert(kBefore < static_cast<std::size_t>(WriteLock::kJobsRunForOthers));
  std::mutex mutex;
  std::vector<std::size_t> ran;
  std::set<std::thread::id> runners;
  std::vector<std::size_t> announced;
  std::vector<std::string> outcomes(2 * kBefore);
  const auto writer = [&](std::size_t i) {
    return [&, i] {
      try {
        write(*pool, [&](Write& w) {
          insert_note(w);
          {
            std::lock_guard guard(mutex);
            ran.push_back(i);
            runners.insert(std::this_thread::get_id());
          }
          if (i == 1) throw std::runtime_error("refused");
          w.after_commit([&, i] { announced.push_back(i); });
        });
        outcomes[i] = "stored";
      } catch (const std::runtime_error& e) {
        outcomes[i] = e.what();
      }
    };
  };
  std::vector<std::thread> threads;
  bool stretch_after_jobs = false;
  pool->write_lock().lock();
  for (std::size_t i = 0; i < kBefore; ++i) {
    threads.emplace_back(writer(i));
    wait_for_line(i + 1);
  }
  threads.emplace_back([&] {
    std::lock_guard stretch(pool->write_lock());
    stretch_after_jobs = ran.size() == kBefore;
  });
  wait_for_line(kBefore + 1);
  for (std::size_t i = kBefore; i < 2 * kBefore; ++i) {
    threads.emplace_back(writer(i));
    wait_for_line(i + 2);
  }
  pool->write_lock().unlock();
  for (auto& thread : threads) thread.join();

  EXPECT_TRUE(stretch_after_jobs);
  EXPECT_EQ(ran, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(announced, (std::vector<std::size_t>{0, 2, 3, 4, 5}));
  EXPECT_EQ(outcomes, (std::vector<std::string>{"stored", "refused", "stored", "stored", "stored", "stored"}));
  EXPECT_EQ(runners.size(), 2u) << "one thread before the stretch, one after it";
  EXPECT_EQ(notes(), static_cast<std::int64_t>(2 * kBefore - 1));
  EXPECT_EQ(pool->write_lock().waiting(), 0u);
}

TEST_F(DbWrite, AFailedSyncFailsItsWriteAndRefusesTheNextBeforeItRuns) {
  try {
    test::DiskFaults::Scoped fault(test::DiskFaults::Fault::Sync);
    write(*pool, insert_note);
    FAIL() << "the write whose sync failed succeeded";
  } catch (const DbError& e) {
    EXPECT_TRUE(e.sync_failed()) << e.what();
  }
  bool ran = false;
  try {
    write(*pool, [&](Write&) { ran = true; });
    FAIL() << "a write was taken after a failed sync";
  } catch (const DbError& e) {
    EXPECT_TRUE(e.sync_failed()) << e.what();
  }
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace zel::db
