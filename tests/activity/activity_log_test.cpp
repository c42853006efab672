/*
 * Checks that log_activity turns a call into one activity_log row, whether it is handed the pool
 * or a write the caller already has open. A row that cannot be stored is dropped and the caller
 * carries on; a row on the caller's write shares the fate of that write. The tests read the table
 * back through rows() and compare it with what was logged, starting from a fresh server whose log
 * is empty.
 */
#include <gtest/gtest.h>

#include "activity/activity.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "support/staff.hpp"
#include "support/test_clock.hpp"
#include "support/test_server.hpp"

namespace zel {
namespace {

struct LogRow {
  std::string id;
  std::optional<std::string> user_id, detail, device;
  std::string action, module, created_at;
};

// Sorts on created_at as text, so written[0] is the earlier call only while the two stamps differ.
std::vector<LogRow> rows(db::Pool& pool) {
  auto c = pool.acquire();
  return db::query_all(c.db(), "SELECT * FROM activity_log ORDER BY created_at", [](const db::Row& r) {
    return LogRow{r.get<std::string>("id"),
                  r.get<std::optional<std::string>>("user_id"),
                  r.get<std::optional<std::string>>("detail"),
                  r.get<std::optional<std::string>>("device"),
                  r.get<std::string>("action"),
                  r.get<std::string>("module"),
                  r.get<std::string>("created_at")};
  });
}

TEST(ActivityLog, WritesOneRowPerCallStampedByTheClock) {
  test::TestServer server;
  auto& pool = *server.state().pool;
  // The first reading gives the start time and the next one 1.5 seconds more, so one reading per
  // call stamps the rows 04:08:20 and 04:08:21.500.
  const test::SteppedClock clock(*parse_rfc3339("2026-12-15T04:08:20Z"), std::chrono::milliseconds(1500));
  activity::log_activity(pool, clock, {.action = "backup.created", .module = "sauvegarde"});
  activity::log_activity(pool, clock,
                         {.action = "Une Action Libre", .module = "n'importe", .detail = "d", .device = "borne 1"});
  const auto written = rows(pool);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_NE(written[0].id, written[1].id);
  EXPECT_FALSE(written[0].user_id || written[0].detail || written[0].device);
  EXPECT_EQ(written[1].action, "Une Action Libre");
  EXPECT_EQ(written[1].device, "borne 1");
  EXPECT_EQ(written[0].created_at, "2026-12-15T04:08:20+00:00");
  EXPECT_EQ(written[1].created_at, "2026-12-15T04:08:21.500+00:00");
}

TEST(ActivityLog, ARowThatCannotBeWrittenIsDroppedWithoutFailingTheCaller) {
  test::TestServer server;
  auto& pool = *server.state().pool;
  // No user has this id, so the insert is refused; the failure has to stay inside log_activity.
  EXPECT_NO_THROW(
      activity::log_activity(pool, *server.state().clock, {.user_id = "no-such-user", .action = "a.b", .module = "m"}));
  EXPECT_TRUE(rows(pool).empty());
}

TEST(ActivityLog, ARowOnTheCallersTransactionCommitsOrRollsBackWithTheChange) {
  struct Case {
    const char* what;
    bool commit;
    std::optional<std::string> user_id;
    std::size_t rows;
    std::int64_t zones;  // the change the row records
  };
  // In the third case the log row is refused while the zone inserted just before it must still
  // commit: 0 rows, 1 zone.
  const Case cases[] = {
      {"committed", true, std::nullopt, 1, 1},
      {"rolled back", false, std::nullopt, 0, 0},
      {"refused row, committed change", true, "no-such-user", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestServer server;
    auto& pool = *server.state().pool;
    db::write(pool, [&](db::Write& write) {
      db::exec(write.db(), "INSERT INTO table_zones (id, name, sort_order) VALUES ('z1', 'Salle', 0)");
      activity::log_activity(write, *server.state().clock,
                             {.user_id = c.user_id, .action = "zone.created", .module = "tables"});
      // Rolling back after both inserts shows that the log row went through this write and not
      // through another connection, where it would survive.
      if (!c.commit) write.roll_back();
    });
    EXPECT_EQ(rows(pool).size(), c.rows);
    EXPECT_EQ(db::query_scalar<std::int64_t>(pool.acquire().db(), "SELECT COUNT(*) FROM table_zones"), c.zones);
  }
}

TEST(ActivityLog, DeletedUserLeavesTheRowWithoutUser) {
  test::TestServer server;
  auto& pool = *server.state().pool;
  const auto id = test::add_staff(server.state(), {.name = "Awa", .role = "serveur"});
  activity::log_activity(pool, *server.state().clock, {.user_id = id, .action = "auth.login", .module = "auth"});
  // The row outlives its user: the deletion empties user_id and leaves the action readable.
  db::exec(pool.acquire().db(), "DELETE FROM users WHERE id = ?", id);
  const auto written = rows(pool);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_FALSE(written[0].user_id);
  EXPECT_EQ(written[0].action, "auth.login");
}

}  // namespace
}  // namespace zel
