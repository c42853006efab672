/*
 * Checks how kiosk holds and sessions end, by cancellation over HTTP, by a direct call of the
 * expiry pass, and by the background loops at start-up. Each test writes rows straight into the
 * database, triggers one of these routes, then compares the stored statuses with the events
 * collected. Rows are dated against the fixture's standing clock, so whether a claim has lapsed
 * depends only on its own text.
 */
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/loops.hpp"
#include "kiosk/expiry.hpp"
#include "kiosk/fixture.hpp"
#include "state/engine_env.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

class KioskExpiry : public KioskTest {
 protected:
  // Session s0 gives the hold rows a session to name. Its end of '9999' keeps it out of the pass,
  // which the pass test confirms by expecting it still active.
  void SetUp() override {
    KioskTest::SetUp();
    sql("INSERT INTO kiosk_sessions (id, kiosk_device_id, status, created_at, expires_at) VALUES ('s0', 'k1', "
        "'active', 'c', '9999')");
  }
  // Each call also inserts the table, so callers pass a fresh table id every time.
  void hold_row(const std::string& id, const std::string& table, const std::string& status,
                const std::string& expires_at) {
    add_table(table, 4);
    sql("INSERT INTO table_holds (id, table_id, kiosk_device_id, kiosk_session_id, status, created_at, expires_at) "
        "VALUES (?, ?, 'k1', 's0', ?, 'c', ?)",
        id, table, status, expires_at);
  }
  std::string status_of(const std::string& table, const std::string& id) {
    // The table name is concatenated because a placeholder can bind a value but not an identifier;
    // the id is bound.
    return sql_text("SELECT status FROM " + table + " WHERE id = ?", id);
  }
};

constexpr const char* kKioskNow = "2026-06-15T10:00:00+00:00";
// One microsecond before the clock, the closest neighbour that tells "before now" from "at now".
constexpr const char* kKioskEarlier = "2026-06-15T09:59:59.999999+00:00";

TEST_F(KioskExpiry, CancellationEndsAnActiveHoldOnce) {
  add_kiosk("k2", "Token-Deux");
  hold_row("h1", "t1", "active", "2026-06-15T10:03:00Z");
  hold_row("h2", "t2", "active", kKioskEarlier);
  hold_row("h3", "t3", "converted", "2026-06-15T10:03:00Z");
  struct Case {
    std::string id;
    HeaderList headers;
    unsigned status;
    std::string table;  // of the event, when one is sent
  };
  // Order matters: Token-Deux cancels h1 although its row names k1, so the second h1 case finds it
  // already ended and gets 404. h2 is past its time but still marked active, and can be cancelled.
  const std::vector<Case> cases = {
      {"h1", {{"x-kiosk-token", "Token-Deux"}}, 200, "t1"},
      {"h1", {}, 404, ""},
      {"h2", {}, 200, "t2"},
      {"h3", {}, 404, ""},
      {"inconnue", {}, 404, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto r = post("/api/kiosk/holds/" + c.id + "/cancel", json::object(), c.headers.empty() ? kiosk : c.headers);
    ASSERT_EQ(r.status, c.status) << r.body;
    const auto sent = events.take();
    if (c.status == 404) {
      EXPECT_EQ(r.json(), json({{"error", "selection introuvable"}}));
      EXPECT_TRUE(sent.empty());
      continue;
    }
    EXPECT_EQ(r.json(), json({{"ok", true}}));
    EXPECT_EQ(sent, std::vector<json>({{{"event", "table.hold.expired"},
                                        {"table_id", c.table},
                                        {"data", {{"hold_id", c.id}, {"reason", "cancelled"}}}}}));
  }
  EXPECT_EQ(status_of("table_holds", "h1"), "cancelled");
  EXPECT_EQ(status_of("table_holds", "h3"), "converted");
  EXPECT_EQ(status_of("kiosk_sessions", "s0"), "active");
  // The table can be held again at once.
  hold(start_session(), "t1");
}

TEST_F(KioskExpiry, PassEndsWhatLapsedStrictlyBeforeItsInstant) {
  hold_row("lapsed-1", "t1", "active", kKioskEarlier);
  hold_row("lapsed-2", "t2", "active", "2026-06-15T09:00:00+00:00");
  // Ends exactly at the clock's instant, so it must survive the pass.
  hold_row("due-now", "t3", "active", kKioskNow);
  hold_row("cancelled", "t4", "cancelled", kKioskEarlier);
  sql("INSERT INTO kiosk_sessions (id, kiosk_device_id, status, created_at, expires_at) VALUES "
      "('gone', 'k1', 'active', 'c', ?), ('now', 'k1', 'active', 'c', ?), ('done', 'k1', 'converted', 'c', ?)",
      kKioskEarlier, kKioskNow, kKioskEarlier);

  kiosk::expire_kiosk_claims(engine_env(state()));

  for (const auto& [id, status] : std::vector<std::pair<std::string, std::string>>{
           {"lapsed-1", "expired"}, {"lapsed-2", "expired"}, {"due-now", "active"}, {"cancelled", "cancelled"}}) {
    EXPECT_EQ(status_of("table_holds", id), status) << id;
  }
  for (const auto& [id, status] : std::vector<std::pair<std::string, std::string>>{
           {"gone", "expired"}, {"now", "active"}, {"done", "converted"}, {"s0", "active"}}) {
    EXPECT_EQ(status_of("kiosk_sessions", id), status) << id;
  }
  // A set, so the test does not depend on the order in which the two holds are announced. Session
  // 'gone' also expires, but no event is expected for it.
  std::set<std::string> announced;
  for (const auto& event : events.take()) {
    EXPECT_EQ(event["event"], "table.hold.expired");
    EXPECT_EQ(event["data"]["reason"], "expired");
    announced.insert(event["table_id"].get<std::string>() + " " + event["data"]["hold_id"].get<std::string>());
  }
  EXPECT_EQ(announced, (std::set<std::string>{"t1 lapsed-1", "t2 lapsed-2"}));

  // Nothing left to end: nothing announced.
  kiosk::expire_kiosk_claims(engine_env(state()));
  EXPECT_TRUE(events.take().empty());
}

TEST_F(KioskExpiry, FirstPassRunsAtStartUp) {
  hold_row("lapsed", "t1", "active", kKioskEarlier);
  std::mutex mutex;
  std::condition_variable announced;
  bool seen = false;
  // Subscribed before the loops start, so the first pass cannot announce before anyone listens.
  // Declared last, the watcher is destroyed before the mutex, condition and flag its callback
  // refers to.
  auto watcher = state().events->subscribe([&] {
    std::lock_guard lock(mutex);
    seen = true;
    announced.notify_all();
  });
  spawn_loops(server.runtime(), state(), background_loops());
  {
    std::unique_lock lock(mutex);
    // The predicate covers an event that arrives before the wait begins. The 30 seconds are real
    // time, not the fixture's clock.
    ASSERT_TRUE(announced.wait_for(lock, std::chrono::seconds(30), [&] { return seen; }));
  }
  // Read once the event is in, so this relies on the status being stored before the announcement.
  EXPECT_EQ(status_of("table_holds", "lapsed"), "expired");
  EXPECT_EQ(events.take_names(), std::vector<std::string>{"table.hold.expired"});
}

}  // namespace
}  // namespace zel::test
