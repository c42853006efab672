/*
 * Sends real HTTP requests to a test server and checks which rows of connected_devices they lead
 * to. A request only notes its device in memory; the row appears when write_sightings, or the
 * background loop, writes what was noted. Tests therefore go request, write, then query, and move
 * the clock between steps to tell the times apart. They cover how address and user agent identify
 * a row, which user it gets, what a renewal leaves alone, and the limits on new and on unknown
 * devices.
 */
#include <gtest/gtest.h>

#include <thread>

#include "auth/tokens.hpp"
#include "auth/user_store.hpp"
#include "db/write.hpp"
#include "devices/fixture.hpp"
#include "support/raw_connection.hpp"
#include "support/ws_client.hpp"

namespace zel::test {
namespace {

using namespace std::chrono_literals;

class Tracker : public Devices {
 protected:
  // The column name is joined into the SQL because a parameter can only stand for a value. The
  // address is fixed because the test client connects over loopback.
  std::string row_of(const std::string& agent, const std::string& column) {
    return sql_text("SELECT " + column + " FROM connected_devices WHERE ip_address = '127.0.0.1' AND user_agent = ?",
                    agent);
  }
  // Issues a token with a chosen secret and time, which gives the tests a wrongly signed or an
  // expired one. The user must exist, since the lookup result is dereferenced unchecked.
  std::string token_at(const std::string& user_id, std::string_view secret, Instant at) {
    auto connection = server.state().pool->acquire();
    return auth::issue_token(secret, *auth::find_user(connection.db(), user_id), at);
  }
};

TEST_F(Tracker, UserAgentFormsNameTheRow) {
  struct Case {
    std::string name;
    HeaderList headers;
    std::string agent;
  };
  const std::vector<Case> cases = {
      {"no header", {}, "inconnu"},
      {"byte outside ASCII", {{"user-agent", "Tablette \xc3\xa9"}}, "inconnu"},
      {"empty header", {{"user-agent", ""}}, ""},
      {"tab kept", {{"user-agent", "Caisse\t2"}}, "Caisse\t2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(client.get("/api/health", c.headers).status, 200u);
    write_sightings();
    EXPECT_EQ(row_of(c.agent, "device_name"), "Appareil 127.0.0.1");
    EXPECT_EQ(row_of(c.agent, "connected_at"), "2026-03-14T10:00:00+00:00");
  }
  // Four cases make three rows: a missing header and one with a byte outside ASCII both fall back
  // to 'inconnu', while an empty header keeps its own empty agent.
  EXPECT_EQ(count("connected_devices WHERE user_agent IN ('inconnu', '', 'Caisse\t2')"), 3);
}

TEST_F(Tracker, OnlyAValidBearerTokenNamesTheUser) {
  const auto other = staff_member("caissier");
  const auto now = clock->now();
  struct Case {
    std::string name;
    std::string authorization;
    std::string user;  // the stored user after a first request of admin
  };
  // Only the last case has a well-formed, correctly signed and current token, so only there does
  // the second request replace admin. In the others it counts as anonymous, and an anonymous
  // sighting does not erase a known user.
  const std::vector<Case> cases = {
      {"no token", "", admin.id},
      {"lower-case prefix", "bearer " + token_for(server.state(), other.id), admin.id},
      {"two spaces", "Bearer  " + token_for(server.state(), other.id), admin.id},
      {"other secret", "Bearer " + token_at(other.id, "another-secret", now), admin.id},
      {"expired", "Bearer " + token_at(other.id, *server.state().jwt_secret, now - 48h), admin.id},
      {"other user", "Bearer " + token_for(server.state(), other.id), other.id},
  };
  // Within one write the notes merge in memory; across writes the stored row decides.
  for (const bool across_writes : {false, true}) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const auto& c = cases[i];
      SCOPED_TRACE(c.name + (across_writes ? ", across writes" : ", in one write"));
      // Each case needs an agent of its own in each round, or the row of an earlier one would
      // already carry a user: case 0 uses poste-0-a, then poste-0-b.
      const auto agent = "poste-" + std::to_string(i) + (across_writes ? "-b" : "-a");
      auto headers = admin.headers;
      headers.emplace_back("user-agent", agent);
      client.get("/api/health", headers);
      if (across_writes) write_sightings();
      HeaderList second{{"user-agent", agent}};
      if (!c.authorization.empty()) second.emplace_back("authorization", c.authorization);
      client.get("/api/health", second);
      write_sightings();
      EXPECT_EQ(row_of(agent, "user_id"), c.user);
    }
  }
}

// Twelve clients send the same unknown agent at once, so their notes have to merge into one device
// whatever order they arrive in.
TEST_F(Tracker, ParallelFirstRequestsMakeOneRow) {
  const auto replies = at_once(server.port(), 12, [](HttpClient& own, int) {
    return own.get("/api/health", {{"user-agent", "meme-tablette"}});
  });
  for (const auto& reply : replies) EXPECT_EQ(reply.status, 200u);
  write_sightings();
  EXPECT_EQ(count("connected_devices WHERE user_agent = 'meme-tablette'"), 1);
}

TEST_F(Tracker, RequestsBetweenWritesMakeOneWriteOfTheirFirstAndLatestTimes) {
  const HeaderList tablet{{"user-agent", "tablette"}};
  client.get("/api/health", tablet);
  // Less than a second, to show that last_seen_at keeps the fraction and that connected_at stays
  // at the first request.
  clock->advance(900ms);
  client.get("/api/health", tablet);
  EXPECT_EQ(count("connected_devices"), 0);  // nothing written by the requests themselves
  write_sightings();
  EXPECT_EQ(row_of("tablette", "connected_at"), "2026-03-14T10:00:00+00:00");
  EXPECT_EQ(row_of("tablette", "last_seen_at"), "2026-03-14T10:00:00.900+00:00");

  // The text 'marque' is a value the program would not write. A renewal sets this column to NULL,
  // so its survival proves that the row was not touched.
  sql("UPDATE connected_devices SET offline_notified_at = 'marque' WHERE user_agent = 'tablette'");
  write_sightings();  // nothing noted since: the row stays as it is
  EXPECT_EQ(row_of("tablette", "offline_notified_at"), "marque");

  // The clock stood at 10:00:00.900, hence the 10:00:05.900 expected below.
  clock->advance(5s);
  client.get("/api/health", tablet);
  write_sightings();
  EXPECT_EQ(row_of("tablette", "last_seen_at"), "2026-03-14T10:00:05.900+00:00");
  EXPECT_EQ(row_of("tablette", "offline_notified_at"), "NULL");
  EXPECT_EQ(row_of("tablette", "connected_at"), "2026-03-14T10:00:00+00:00");
}

// The request is sent from inside an open write transaction. If answering it needed the write
// lock, it would wait for a transaction that is itself waiting for the reply.
TEST_F(Tracker, ARequestIsAnsweredWhileTheWriteLockIsHeld) {
  db::write(*server.state().pool, [&](db::Write& held) {
    EXPECT_EQ(client.get("/api/health", {{"user-agent", "pendant"}}).status, 200u);
    // Nothing was changed under the lock, so the transaction ends without a commit.
    held.roll_back();
  });
  write_sightings();
  EXPECT_EQ(count("connected_devices WHERE user_agent = 'pendant'"), 1);
}

TEST_F(Tracker, SightingsWaitForTheOthersOfTheirMomentAFewSecondsAtMost) {
  const auto& state = server.state();
  const auto write_due = [&] {
    devices::write_due_sightings(*state.device_sightings, *state.new_devices, *state.pool, clock->now());
  };
  client.get("/api/health", {{"user-agent", "premier"}});
  // When write_due first runs, the older sighting is one second short of the delay and the newer
  // one has just been noted, so neither is written.
  clock->advance(devices::kSightingsDelay - 1s);
  client.get("/api/health", {{"user-agent", "second"}});
  write_due();
  EXPECT_EQ(count("connected_devices"), 0);

  clock->advance(1s);
  // Read just before the write, so the difference counts its commits alone. The first sighting has
  // now reached the delay and takes the second, only one second old, along in the same commit.
  const auto commits = state.pool->commits();
  write_due();
  EXPECT_EQ(count("connected_devices WHERE user_agent IN ('premier', 'second')"), 2);
  EXPECT_EQ(state.pool->commits(), commits + 1);
  write_due();  // nothing pending: nothing to wait for
  EXPECT_EQ(count("connected_devices"), 2);
}

TEST_F(Tracker, TheProgramWritesWhatWasNotedOnItsOwn) {
  ASSERT_TRUE(start_loop("enregistrement des appareils", 1s));
  client.get("/api/health", {{"user-agent", "boucle"}});
  // The clock moves only after the request, so that the sighting is old enough for the loop's next
  // turn. The polling below then waits in real time, about ten seconds at most.
  clock->advance(devices::kSightingsDelay);
  for (int i = 0; i < 500 && count("connected_devices WHERE user_agent = 'boucle'") == 0; ++i) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(count("connected_devices WHERE user_agent = 'boucle'"), 1);
}

TEST_F(Tracker, RenewalKeepsWhatManagersSet) {
  const HeaderList tablet{{"user-agent", "tablette"}};
  client.get("/api/health", tablet);
  write_sightings();
  // Sets the columns a manager controls, all of which the renewal must leave alone. The expected
  // text is simply their values joined: Bar, tablette, bar, 1 and 1.
  sql("UPDATE connected_devices SET device_name = 'Bar', device_type = 'tablette', role_assigned = 'bar', "
      "is_trusted = 1, is_blocked = 1 WHERE user_agent = 'tablette'");
  clock->advance(2s);
  // The row is marked blocked, yet this request is still answered with 200.
  EXPECT_EQ(client.get("/api/health", tablet).status, 200u);
  write_sightings();
  EXPECT_EQ(sql_text("SELECT device_name || device_type || role_assigned || is_trusted || is_blocked FROM "
                     "connected_devices WHERE user_agent = 'tablette'"),
            "Bartablettebar11");
}

TEST_F(Tracker, EveryPathIsTrackedButPreflights) {
  struct Case {
    std::string name;
    std::string method;
    std::string target;
    HeaderList extra;
    bool tracked;
  };
  const std::vector<Case> cases = {
      {"media", "GET", "/media/absent.jpg", {}, true},
      {"interface fallback", "GET", "/une/page", {}, true},
      {"unknown api path", "GET", "/api/nulle-part", {}, true},
      {"preflight",
       "OPTIONS",
       "/api/health",
       {{"origin", "http://10.0.0.5"}, {"access-control-request-method", "GET"}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name serves as user agent, which gives each case a row of its own to count. The
    // reply's status is not checked, as tracking does not depend on the path being found.
    HeaderList headers{{"user-agent", c.name}};
    headers.insert(headers.end(), c.extra.begin(), c.extra.end());
    client.request(c.method, c.target, "", headers);
    write_sightings();
    EXPECT_EQ(count("connected_devices WHERE user_agent = ?", c.name), c.tracked ? 1 : 0);
  }
}

TEST_F(Tracker, TheWebSocketUpgradeIsTrackedAndStillOpens) {
  // This client sends no usable user agent, so its row is found under 'inconnu'.
  WsClient socket(server.port(), "/ws?token=" + token_for(server.state(), admin.id));
  write_sightings();
  EXPECT_EQ(row_of("inconnu", "device_name"), "Appareil 127.0.0.1");
  EXPECT_EQ(row_of("inconnu", "user_id"), "NULL");  // the query's token is not read
}

TEST_F(Tracker, ARefusedRowLeavesTheOthersOfItsWrite) {
  // RAISE(ABORT) undoes only the failing INSERT and leaves the transaction open, so the write can
  // go on with the next device. Both requests get 200, as the failure comes after their replies.
  sql("CREATE TRIGGER refuse BEFORE INSERT ON connected_devices WHEN NEW.user_agent = 'refuse' "
      "BEGIN SELECT RAISE(ABORT, 'plein'); END");
  EXPECT_EQ(client.get("/api/health", {{"user-agent", "refuse"}}).status, 200u);
  EXPECT_EQ(client.get("/api/health", {{"user-agent", "accepte"}}).status, 200u);
  write_sightings();
  EXPECT_EQ(count("connected_devices WHERE user_agent = 'refuse'"), 0);
  EXPECT_EQ(count("connected_devices WHERE user_agent = 'accepte'"), 1);
}

TEST_F(Tracker, ALongUserAgentIsStoredCutTo512Bytes) {
  const std::string agent = "Navigateur/" + std::string(30'000, 'x');
  // The agents sent are 30,011, 512 and 30,012 bytes long and share their first 512 bytes. Cut to
  // that length they are one device, so group_concat gives a single "512" and no list.
  for (const auto& sent : {agent, agent.substr(0, 512), agent + "y"}) {
    EXPECT_EQ(client.get("/api/health", {{"user-agent", sent}}).status, 200u);
  }
  write_sightings();
  EXPECT_EQ(sql_text("SELECT group_concat(length(user_agent)) FROM connected_devices WHERE user_agent LIKE 'Nav%'"),
            "512");
  EXPECT_EQ(row_of(agent.substr(0, 512), "device_name"), "Appareil 127.0.0.1");
}

TEST_F(Tracker, AnAddressMakesAtMost60NewRowsAnHourAndIsServedPastThem) {
  const auto agent = [](int n) { return "poste-" + std::to_string(n); };
  // Agents 0 to 60 make 61 requests, one more than the limit; the last of them is still answered
  // although it gets no row.
  for (int n = 0; n < 61; ++n) EXPECT_EQ(client.get("/api/health", {{"user-agent", agent(n)}}).status, 200u);
  write_sightings();
  EXPECT_EQ(count("connected_devices WHERE ip_address = '127.0.0.1'"), 60);

  // Taken from the table because the test does not assume which of the 61 agents was left out.
  const auto known = sql_text("SELECT user_agent FROM connected_devices LIMIT 1");
  // At 10:10 the hour's allowance is still used up. The next four requests show what passes
  // regardless: a known row, a staff member's device and another address, but not a new anonymous
  // agent.
  clock->advance(10min);
  client.get("/api/health", {{"user-agent", known}});  // a recorded device is still renewed
  auto staff_tablet = admin.headers;
  staff_tablet.emplace_back("user-agent", "tablette du gerant");
  client.get("/api/health", staff_tablet);  // and a staff member's device is always recorded
  client.get("/api/health", {{"user-agent", agent(61)}});
  RawConnection other_device(server.port(), "127.0.0.2");
  ASSERT_TRUE(answers_health(other_device));
  write_sightings();
  EXPECT_EQ(row_of(known, "last_seen_at"), "2026-03-14T10:10:00+00:00");
  EXPECT_EQ(row_of("tablette du gerant", "user_id"), admin.id);
  EXPECT_EQ(count("connected_devices WHERE user_agent = ?", agent(61)), 0);
  EXPECT_EQ(count("connected_devices WHERE ip_address = '127.0.0.2'"), 1);

  // 10 and 50 minutes bring the clock to 11:00:00, when the address can make new rows again.
  clock->advance(50min);  // an hour after the first rows
  client.get("/api/health", {{"user-agent", agent(62)}});
  write_sightings();
  EXPECT_EQ(count("connected_devices WHERE user_agent = ?", agent(62)), 1);
}

TEST_F(Tracker, OnlyThe5000MostRecentlySeenUnknownDevicesAreKept) {
  // Devices somebody knows, all seen before every unknown one.
  sql("INSERT INTO connected_devices (id, device_name, device_type, ip_address, role_assigned, connected_at, "
      "last_seen_at, user_agent, is_trusted, is_blocked, user_id) VALUES "
      "('staff', 'Appareil 10.0.0.9', NULL, '10.0.0.9', NULL, 'a', '2026-01-01', 'k1', 0, 0, 'u1'), "
      "('trusted', 'Appareil 10.0.0.9', NULL, '10.0.0.9', NULL, 'a', '2026-01-01', 'k2', 1, 0, NULL), "
      "('blocked', 'Appareil 10.0.0.9', NULL, '10.0.0.9', NULL, 'a', '2026-01-01', 'k3', 0, 1, NULL), "
      "('renamed', 'Caisse', NULL, '10.0.0.9', NULL, 'a', '2026-01-01', 'k4', 0, 0, NULL), "
      "('typed', 'Appareil 10.0.0.9', 'ecran', '10.0.0.9', NULL, 'a', '2026-01-01', 'k5', 0, 0, NULL), "
      "('role', 'Appareil 10.0.0.9', NULL, '10.0.0.9', 'bar', 'a', '2026-01-01', 'k6', 0, 0, NULL)");
  // The counter is zero-padded in the fraction of last_seen_at, so text order follows i: u1 ends
  // in .000001 and is the oldest, u5000 in .005000. Each name is "Appareil " plus the address, the
  // default form, because a changed name would make the device a known one.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
      "INSERT INTO connected_devices (id, device_name, ip_address, connected_at, last_seen_at, user_agent) "
      "SELECT 'u' || i, 'Appareil 10.0.1.' || (i % 200), '10.0.1.' || (i % 200), 'a', "
      "'2026-03-01T00:00:00.' || printf('%06d', i) || 'Z', 'agent-' || i FROM n");
  client.get("/api/health", {{"user-agent", "nouveau"}});
  write_sightings();
  EXPECT_EQ(count("connected_devices WHERE user_agent = 'nouveau'"), 1);
  // The new device would be the 5001st unknown one, so one row has to go: 4999 old ones and
  // 'nouveau' make 5000. The six known devices do not count, though they were seen longest ago.
  EXPECT_EQ(count("connected_devices WHERE id LIKE 'u%'"), 4999);
  EXPECT_EQ(count("connected_devices WHERE id = 'u1'"), 0) << "the least recently seen goes";
  EXPECT_EQ(count("connected_devices WHERE id IN ('staff', 'trusted', 'blocked', 'renamed', 'typed', 'role')"), 6);
}

}  // namespace
}  // namespace zel::test
