/*
 * Tests the pass that ends waitlist offers whose time has run out. Most rows are written straight
 * into the database around the fixture's fixed clock, then the pass is called by hand and its
 * effects are read from the tables, the status history and the events. The last test starts the
 * background loops instead, to show that the pass also runs without being called.
 */
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "app/loops.hpp"
#include "state/engine_env.hpp"
#include "waitlist/expiry.hpp"
#include "waitlist/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

// These must match the fixture's clock, which starts at the first instant; the second is one
// microsecond before it, the closest lapsed time the tests use.
constexpr const char* kWaitlistNow = "2026-06-15T10:00:00+00:00";
constexpr const char* kWaitlistEarlier = "2026-06-15T09:59:59.999999+00:00";

class WaitlistExpiry : public WaitlistTest {
 protected:
  // An entry with one offer of its own table.
  void offered(const std::string& id, const std::string& entry_status_text, const std::string& offer_status_text,
               const std::string& expires_at) {
    entry_row(id, entry_status_text);
    // A marker and not a time: the update events must still carry it, which shows that going back
    // to waiting keeps called_at.
    sql("UPDATE waitlist_entries SET called_at = 'appel' WHERE id = ?", id);
    add_table("t-" + id, 4);
    offer_row("o-" + id, id, "t-" + id, offer_status_text, expires_at);
  }
};

TEST_F(WaitlistExpiry, APassEndsEachLapsedOfferOnce) {
  struct Case {
    std::string id;
    std::string entry;
    std::string offer;
    std::string expires_at;
    std::string offer_after;
    std::string entry_after;
  };
  // An offer ends only if it is active and its expiry is strictly before now, so the one expiring
  // at this very instant stays. Its entry goes back to waiting only from table_assigned: a party
  // cancelled or called in the meantime keeps its status though its offer still expires.
  const std::vector<Case> cases = {
      {"lapsed", "table_assigned", "active", kWaitlistEarlier, "expired", "waiting"},
      {"long-lapsed", "table_assigned", "active", "2026-06-15T09:00:00+00:00", "expired", "waiting"},
      {"at-the-instant", "table_assigned", "active", kWaitlistNow, "active", "table_assigned"},
      {"cancelled-meanwhile", "cancelled", "active", kWaitlistEarlier, "expired", "cancelled"},
      {"called-meanwhile", "called", "active", kWaitlistEarlier, "expired", "called"},
      {"confirmed", "seated", "confirmed", kWaitlistEarlier, "confirmed", "seated"},
      {"already-expired", "waiting", "expired", kWaitlistEarlier, "expired", "waiting"},
      {"cancelled-offer", "waiting", "cancelled", kWaitlistEarlier, "cancelled", "waiting"},
  };
  for (const auto& c : cases) offered(c.id, c.entry, c.offer, c.expires_at);
  waitlist::expire_waitlist_offers(engine_env(state()));
  std::vector<json> expired;
  std::vector<std::string> updated;
  for (const auto& event : events.take()) {
    if (event["event"] == "waitlist.assignment.expired") {
      expired.push_back(event);
    } else {
      // Only two kinds of event may come out of a pass, so anything that is not an expiry has to
      // be an entry going back to waiting.
      EXPECT_EQ(event["event"], "waitlist.entry.updated");
      EXPECT_EQ(event["table_id"], nullptr);
      EXPECT_EQ(event["data"]["status"], "waiting");
      EXPECT_EQ(event["data"]["called_at"], "appel");
      updated.push_back(event["data"]["id"].get<std::string>());
    }
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(offer_status(c.id), c.offer_after);
    EXPECT_EQ(entry_status(c.id), c.entry_after);
    const bool ended = c.offer == "active" && c.offer_after == "expired";
    EXPECT_EQ(std::count(expired.begin(), expired.end(),
                         json({{"event", "waitlist.assignment.expired"},
                               {"table_id", "t-" + c.id},
                               {"data", {{"entry_id", c.id}}}})),
              ended ? 1 : 0);
    // Of the four offers that end, only lapsed and long-lapsed send their entry back. Those two
    // get an update event and one history row, with no user since nobody made the change; the
    // others must get neither.
    const bool back = ended && c.entry == "table_assigned";
    EXPECT_EQ(std::count(updated.begin(), updated.end(), c.id), back ? 1 : 0);
    EXPECT_EQ(sql_column(state(),
                         "SELECT from_status || '>' || to_status || ':' || reason || ':' || "
                         "coalesce(changed_by_user_id, 'NULL') FROM waitlist_status_history WHERE "
                         "waitlist_entry_id = ?",
                         c.id),
              back ? std::vector<std::string>{"table_assigned>waiting:attribution expiree, client non presente:NULL"}
                   : std::vector<std::string>{});
  }
  // The loop only looks for the events it expects; the total rules out extra ones.
  EXPECT_EQ(expired.size(), 4u);
  // Nothing is ended twice; the offer at the instant goes at the next pass.
  waitlist::expire_waitlist_offers(engine_env(state()));
  EXPECT_TRUE(events.take().empty());
  clock->advance(std::chrono::microseconds(1));
  waitlist::expire_waitlist_offers(engine_env(state()));
  EXPECT_EQ(events.take_names(), (std::vector<std::string>{"waitlist.entry.updated", "waitlist.assignment.expired"}));
  EXPECT_EQ(offer_status("at-the-instant"), "expired");
}

TEST_F(WaitlistExpiry, ThePartyOfALapsedOfferCanBeOfferedATableAgain) {
  add_table("t1", 4);
  const auto id = join();
  ASSERT_EQ(assign(id, "t1").status, 200u);
  // Five minutes is past the life of an offer made by the assign route. The second offer is a new
  // row, so the expired one remains as history and the same table can be given again.
  clock->advance(std::chrono::minutes(5));
  waitlist::expire_waitlist_offers(engine_env(state()));
  EXPECT_EQ(entry_status(id), "waiting");
  ASSERT_EQ(assign(id, "t1").status, 200u);
  EXPECT_EQ(offer_status(id), "expired,active");
}

TEST_F(WaitlistExpiry, FirstPassRunsAtStartUp) {
  offered("lapsed", "table_assigned", "active", kWaitlistEarlier);
  std::mutex mutex;
  std::condition_variable announced;
  int seen = 0;
  // Subscribed before the loops start, so the announcements of the first pass cannot be missed.
  // The callback uses the mutex, the condition variable and the counter by reference, so they are
  // declared first and outlive the watcher.
  auto watcher = state().events->subscribe([&] {
    std::lock_guard lock(mutex);
    ++seen;
    announced.notify_all();
  });
  spawn_loops(server.runtime(), state(), background_loops());
  {
    std::unique_lock lock(mutex);
    // Waits for both events of the one lapsed offer. The predicate also covers announcements made
    // before the wait began, and the 30 seconds are a ceiling for slow machines, not a delay.
    ASSERT_TRUE(announced.wait_for(lock, std::chrono::seconds(30), [&] { return seen >= 2; }));
  }
  EXPECT_EQ(offer_status("lapsed"), "expired");
  EXPECT_EQ(events.take_names(), (std::vector<std::string>{"waitlist.entry.updated", "waitlist.assignment.expired"}));
}

}  // namespace
}  // namespace zel::test
