/*
 * Checks the version history kept in update_history, against a real database in a temporary
 * directory. Each test calls updates::record_version twice in a row, so a repeat that adds a
 * second row shows up in the row count. Rows are read back ordered by installed_at, which is also
 * the order that decides which version counts as the latest.
 */
#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "db/open.hpp"
#include "db/statement.hpp"
#include "support/temp_dir.hpp"
#include "updates/version_record.hpp"

namespace zel {
namespace {

struct VersionRow {
  std::optional<std::string> previous;
  std::string version;
  std::string status;
};

class RecordVersion : public ::testing::Test {
 protected:
  std::vector<VersionRow> rows() {
    auto connection = pool->acquire();
    return db::query_all(connection.db(),
                         "SELECT previous_version, new_version, status FROM update_history ORDER BY installed_at",
                         [](const db::Row& r) {
                           return VersionRow{r.get<std::optional<std::string>>("previous_version"),
                                             r.get<std::string>("new_version"), r.get<std::string>("status")};
                         });
  }
  void insert(const char* version, const char* installed_at) {
    auto connection = pool->acquire();
    db::exec(connection.db(),
             "INSERT INTO update_history (id, new_version, installed_at) VALUES (lower(hex(randomblob(16))), ?, ?)",
             version, installed_at);
  }

  // The directory is declared before the pool, so it exists when the database opens and is removed
  // only after the pool is destroyed.
  test::TempDir dir;
  std::shared_ptr<db::Pool> pool = db::open_database(dir.path());
  const SystemClock clock;
};

TEST_F(RecordVersion, FirstStartRecordsTheProgramVersionOnce) {
  EXPECT_EQ(updates::kProgramVersion, "0.1.0");
  updates::record_version(*pool, clock);
  updates::record_version(*pool, clock);
  const auto recorded = rows();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].previous, std::nullopt);
  EXPECT_EQ(recorded[0].version, "0.1.0");
  EXPECT_EQ(recorded[0].status, "installee");
}

TEST_F(RecordVersion, TheLatestVersionIsTheLatestInstalledNotTheLatestInserted) {
  insert("0.0.9", "2020-03-01T10:00:00+00:00");
  insert("0.2.0", "2020-01-01T10:00:00+00:00");
  updates::record_version(*pool, clock, "0.2.0");
  updates::record_version(*pool, clock, "0.2.0");
  const auto recorded = rows();
  ASSERT_EQ(recorded.size(), 3u);
  EXPECT_EQ(recorded[2].version, "0.2.0");
  EXPECT_EQ(recorded[2].previous, "0.0.9");
}

}  // namespace
}  // namespace zel
