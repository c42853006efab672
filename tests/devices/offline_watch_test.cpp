/*
 * Runs the offline watch over rows of connected_devices against a test clock that stands at
 * 10:00:00, then checks the device.offline events and the stored offline_notified_at. Most tests
 * run a pass by hand, so they choose its moment; the last one starts the real loop. The mark a
 * pass leaves in a row keeps later passes silent about it, and a new request clears the mark once
 * its sighting is written. Reading the events also uses them up, so the order of passes and reads
 * matters.
 */
#include <gtest/gtest.h>

#include <thread>

#include "devices/fixture.hpp"
#include "devices/offline_watch.hpp"
#include "state/engine_env.hpp"

namespace zel::test {
namespace {

using namespace std::chrono_literals;

class OfflineWatch : public Devices {
 protected:
  void pass() { devices::run_device_offline_watch(engine_env(server.state())); }
  // Keeps the device ids in event order and drops other kinds of event, which would disturb the
  // comparisons.
  std::vector<std::string> reported() {
    std::vector<std::string> ids;
    for (const auto& event : take_events()) {
      if (event.event == "device.offline") ids.push_back(event.data.at("device_id").get<std::string>());
    }
    return ids;
  }
};

TEST_F(OfflineWatch, TwoMinutesOfSilenceToTheSecond) {
  struct Case {
    std::string last_seen_at;
    bool reported;
  };
  const std::vector<Case> cases = {
      {"2026-03-14T09:58:00+00:00", true},      // exactly two minutes
      {"2026-03-14T09:58:00.900+00:00", true},  // the fraction is dropped
      {"2026-03-14T09:58:01+00:00", false},     // one second short
      {"2026-03-14T09:30:00+00:00", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.last_seen_at);
    const auto id = device("Tablette", c.last_seen_at, admin.id);
    pass();
    EXPECT_EQ(reported(), c.reported ? std::vector<std::string>{id} : std::vector<std::string>{});
    // The mark takes the time of the pass and stays NULL for a device that is not reported.
    EXPECT_EQ(sql_text("SELECT offline_notified_at FROM connected_devices WHERE id = ?", id),
              c.reported ? "2026-03-14T10:00:00+00:00" : "NULL");
    // Each case starts from an empty table, so the event and the mark can only be its own.
    sql("DELETE FROM connected_devices");
  }
}

TEST_F(OfflineWatch, AStaffDeviceIsReportedOncePerSilenceAndGuestsNever) {
  const auto tablet = device("Tablette salle", "2026-03-14T09:50:00+00:00", serveur.id, "tablette");
  device("Telephone client", "2026-03-14T09:50:00+00:00");
  pass();
  EXPECT_EQ(reported(), std::vector<std::string>{tablet});
  EXPECT_EQ(sql_text("SELECT user_id || '|' || action || '|' || module || '|' || detail || '|' || "
                     "COALESCE(device, 'NULL') FROM activity_log WHERE action = 'device.offline'"),
            serveur.id + "|device.offline|appareils|Tablette salle|NULL");

  // The silence now lasts 10 minutes 30 seconds, still past the limit, so only the mark can hold
  // back a second event.
  clock->advance(30s);
  pass();
  EXPECT_TRUE(reported().empty());
  EXPECT_EQ(count("activity_log WHERE action = 'device.offline'"), 1);
}

TEST_F(OfflineWatch, ARequestClearsTheMarkAndALaterSilenceIsReportedAgain) {
  auto tablet = serveur.headers;
  tablet.emplace_back("user-agent", "tablette");
  client.get("/api/health", tablet);
  write_sightings();
  const auto id = sql_text("SELECT id FROM connected_devices WHERE user_agent = 'tablette'");
  clock->advance(2min);
  pass();
  ASSERT_EQ(reported(), std::vector<std::string>{id});

  // This request lacks the staff headers, yet it renews the same row, and the later report shows
  // that the row still counts as a staff device.
  EXPECT_EQ(client.get("/api/health", {{"user-agent", "tablette"}}).status, 200u);
  write_sightings();
  EXPECT_EQ(sql_text("SELECT offline_notified_at FROM connected_devices WHERE id = ?", id), "NULL");
  pass();
  EXPECT_TRUE(reported().empty());

  // Last seen at 10:02:00, the tablet reaches two minutes of silence again at 10:04:00.
  clock->advance(2min);
  pass();
  EXPECT_EQ(reported(), std::vector<std::string>{id});
}

TEST_F(OfflineWatch, TheEventNamesTheDeviceWithoutTable) {
  const auto tablet = device("Cuisine", "2026-03-14T09:00:00+00:00", serveur.id);
  pass();
  const auto events = take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].to_text(), R"({"event":"device.offline","table_id":null,"data":{"device_id":")" + tablet +
                                     R"(","device_name":"Cuisine"}})");
}

TEST_F(OfflineWatch, TheLoopRunsItsFirstPassAtStart) {
  const auto tablet = device("Tablette", "2026-03-14T09:00:00+00:00", serveur.id);
  ASSERT_TRUE(start_loop("appareils hors ligne", 30s));
  std::vector<std::string> seen;
  // The loop works in the background, so the test polls for about ten seconds of real time at
  // most, 500 times 20 ms.
  for (int i = 0; i < 500 && seen.empty(); ++i) {
    seen = reported();
    if (seen.empty()) std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(seen, std::vector<std::string>{tablet});
}

}  // namespace
}  // namespace zel::test
