/*
 * Checks which tables a kiosk is offered, in what order, and when it may hold one. Tests arrange
 * tables and claims in the database, then read the list through listed or place holds over HTTP,
 * comparing replies, rows and events. The list and the hold apply different rules: a live QR
 * session hides a table yet does not stop a hold, and a lapsed hold not yet marked does the
 * reverse. The last test sends holds from several threads to check that one wins.
 */
#include <algorithm>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "kiosk/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

class KioskTables : public KioskTest {
 protected:
  // s0 and w0 exist so that holds and waitlist offers written by hand have a session and an entry
  // to name.
  void SetUp() override {
    KioskTest::SetUp();
    sql("INSERT INTO kiosk_sessions (id, kiosk_device_id, status, created_at, expires_at) VALUES ('s0', 'k1', "
        "'active', 'c', '9999')");
    sql("INSERT INTO waitlist_entries (id, public_number, created_at) VALUES ('w0', 'A1', 'c')");
  }

  // Keeps the order of the reply, which several tests compare. Empty headers mean kiosk k1.
  std::vector<std::string> listed(const std::string& query = "", const HeaderList& headers = {}) {
    const auto r = get("/api/kiosk/tables" + query, headers.empty() ? kiosk : headers);
    EXPECT_EQ(r.status, 200u) << r.body;
    std::vector<std::string> ids;
    for (const auto& table : r.json()) ids.push_back(table["id"]);
    return ids;
  }

  std::string hold_row(const std::string& table, const std::string& status, const std::string& expires_at) {
    const auto id = new_id();
    sql("INSERT INTO table_holds (id, table_id, kiosk_device_id, kiosk_session_id, status, created_at, expires_at) "
        "VALUES (?, ?, 'k1', 's0', ?, 'c', ?)",
        id, table, status, expires_at);
    return id;
  }
};

constexpr const char* kLater = "2026-06-15T10:00:01+00:00";
// One second before the clock, as kLater is one second after it, so claims lie just on either side
// of now.
constexpr const char* kTablesEarlier = "2026-06-15T09:59:59+00:00";

TEST_F(KioskTables, FreeListLeavesOutClaimedTables) {
  struct Case {
    const char* name;
    std::string arrange;  // with {T} for the table's id
    bool listed;
  };
  // This and the next three statements stop in mid-list. Each case adds the remaining values in
  // column order and the closing bracket.
  const std::string hold =
      "INSERT INTO table_holds (id, table_id, kiosk_device_id, kiosk_session_id, status, "
      "created_at, expires_at) VALUES ('h-{T}', '{T}', 'k1', 's0', ";
  const std::string offer =
      "INSERT INTO waitlist_assignments (id, waitlist_entry_id, table_id, status, created_at, "
      "expires_at) VALUES ('a-{T}', 'w-{T}', '{T}', ";
  const std::string qr =
      "INSERT INTO table_sessions (id, table_id, guest_token, status, created_at, expires_at) "
      "VALUES ('q-{T}', '{T}', 'g-{T}', ";
  const std::string booking =
      "INSERT INTO reservations (id, client_name, reservation_date, reservation_time, "
      "table_id, status, created_at, updated_at) VALUES ('r-{T}', 'Awa', ";
  // A claim needs both a live status and time left: an active hold, offer or QR session past its
  // end frees the table. Bookings block from now to 30 minutes ahead, both ends included, so 10:00
  // and 10:30 block while 09:50 and 10:40 do not. Waiting, confirmed and arrived bookings count;
  // seated and cancelled ones do not.
  const std::vector<Case> cases = {
      {"free", "", true},
      {"occupied", "UPDATE restaurant_tables SET status = 'occupee' WHERE id = '{T}'", false},
      {"hold in force", hold + "'active', 'c', '" + kLater + "')", false},
      {"active hold past its time", hold + "'active', 'c', '" + kTablesEarlier + "')", true},
      {"cancelled hold", hold + "'cancelled', 'c', '" + kLater + "')", true},
      {"waitlist offer in force", offer + "'active', 'c', '" + kLater + "')", false},
      {"lapsed waitlist offer", offer + "'active', 'c', '" + kTablesEarlier + "')", true},
      {"live QR session", qr + "'active', 'c', '2026-06-15T16:00:00Z')", false},
      {"active QR session past its time", qr + "'active', 'c', '2026-06-15T09:00:00Z')", true},
      {"closed QR session", qr + "'closed', 'c', '2026-06-15T16:00:00Z')", true},
      {"confirmed booking in 10 minutes", booking + "'2026-06-15', '10:10', '{T}', 'confirmee', 'c', 'u')", false},
      {"waiting booking now", booking + "'2026-06-15', '10:00', '{T}', 'en_attente', 'c', 'u')", false},
      {"arrived booking at the window's end", booking + "'2026-06-15', '10:30', '{T}', 'arrivee', 'c', 'u')", false},
      {"booking in 40 minutes", booking + "'2026-06-15', '10:40', '{T}', 'confirmee', 'c', 'u')", true},
      {"booking passed today", booking + "'2026-06-15', '09:50', '{T}', 'confirmee', 'c', 'u')", true},
      {"booking tomorrow", booking + "'2026-06-16', '10:10', '{T}', 'confirmee', 'c', 'u')", true},
      {"seated booking", booking + "'2026-06-15', '10:10', '{T}', 'assise', 'c', 'u')", true},
      {"cancelled booking", booking + "'2026-06-15', '10:10', '{T}', 'annulee', 'c', 'u')", true},
  };
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Each case has its own table, so all the claims stand side by side and a single request
    // checks them.
    const auto table = "t" + std::to_string(i + 10);
    add_table(table, 4);
    // The entry that the offer text names as 'w-{T}'.
    sql("INSERT INTO waitlist_entries (id, public_number, created_at) VALUES ('w-' || ?, 'A', 'c')", table);
    auto arrange = cases[i].arrange;
    // Searches from the start after each replacement. This ends because the table id put in never
    // contains the marker.
    for (auto at = arrange.find("{T}"); at != std::string::npos; at = arrange.find("{T}")) {
      arrange.replace(at, 3, table);
    }
    if (!arrange.empty()) sql(arrange);
    if (cases[i].listed) expected.push_back(table);
  }
  auto ids = listed();
  // Both sides are sorted because only membership matters here; order has its own test.
  std::sort(ids.begin(), ids.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ids, expected);
}

TEST_F(KioskTables, ReservationWindowPassingMidnightCoversTomorrow) {
  add_table("near", 4);
  add_table("far", 4);
  add_table("yesterday", 4);
  clock->advance(std::chrono::hours(13) + std::chrono::minutes(50));  // 23:50
  // From 23:50 the 30-minute window runs to 00:20 tomorrow. It catches 'near' at 00:10 and misses
  // 'far' at 00:30. Despite its id, 'yesterday' is booked for the current day at 23:55 and is
  // caught too.
  sql("INSERT INTO reservations (id, client_name, reservation_date, reservation_time, table_id, status, created_at, "
      "updated_at) VALUES ('r1', 'A', '2026-06-16', '00:10', 'near', 'confirmee', 'c', 'u'), "
      "('r2', 'B', '2026-06-16', '00:30', 'far', 'confirmee', 'c', 'u'), "
      "('r3', 'C', '2026-06-15', '23:55', 'yesterday', 'confirmee', 'c', 'u')");
  EXPECT_EQ(listed(), std::vector<std::string>{"far"});
  store_settings(state(),
                 R"({"kiosk": {"general": {"enabled": true}, "floor_plan": {"reservation_buffer_minutes": -5}}})");
  // A negative buffer is used as given rather than replaced by the default: the window ends before
  // it starts, so no booking blocks and all three tables are listed.
  EXPECT_EQ(listed().size(), 3u);
}

TEST_F(KioskTables, PartySizeZonesAndOrder) {
  sql("INSERT INTO table_zones (id, name, floor_level, floor_label) VALUES ('z2', 'Etage', 1, 'Etage'), "
      "('z3', 'Terrasse', 0, 'Dehors')");
  // Insertion order, seats, floor and number all disagree, so each way of sorting gives a
  // different list.
  add_table("a", 6, "z1", "3");
  add_table("b", 2, "z2", "1");
  add_table("c", 2, "z1", "10");
  add_table("d", 4, "z3", "2");
  struct Case {
    std::string query;
    std::vector<std::string> ids;
  };
  // By default the ground floor comes first, then fewer seats, so b is last despite its 2 seats. A
  // count that is not a whole number is ignored, and so is a lone plus sign. "%2B3" is "+3" and
  // keeps tables of 3 seats or more. 7 exceeds the largest table, so nothing is left.
  const std::vector<Case> by_size = {
      {"", {"c", "d", "a", "b"}},
      {"?guest_count=abc", {"c", "d", "a", "b"}},
      {"?guest_count=", {"c", "d", "a", "b"}},
      {"?guest_count=%2B", {"c", "d", "a", "b"}},
      {"?guest_count=4.5", {"c", "d", "a", "b"}},
      {"?guest_count=%2B3", {"d", "a"}},
      {"?guest_count=5", {"a"}},
      {"?guest_count=-2", {"c", "d", "a", "b"}},
      {"?guest_count=0", {"c", "d", "a", "b"}},
      {"?guest_count=7", {}},
  };
  for (const auto& c : by_size) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(listed(c.query), c.ids);
  }
  const auto first = get("/api/kiosk/tables", kiosk).json();
  EXPECT_EQ(first[0], json({{"id", "c"},
                            {"zone_id", "z1"},
                            {"zone_name", "Salle"},
                            {"floor_level", 0},
                            {"floor_label", "Rez-de-chaussee"},
                            {"number", "10"},
                            {"seats", 2},
                            {"recommended", true}}));
  // Only one table is recommended, the first in the list.
  EXPECT_EQ(std::count_if(first.begin(), first.end(), [](const json& t) { return t["recommended"] == true; }), 1);

  struct Setting {
    std::string floor_plan;
    std::string query;
    std::vector<std::string> ids;
  };
  // Without recommendations the order follows the number as text, so "10" comes before "2". Only
  // the boolean false lifts the capacity filter; "false" and 0 leave it on, and a party of 7 then
  // finds nothing.
  const std::vector<Setting> settings = {
      {R"("auto_recommend": false)", "", {"b", "c", "d", "a"}},
      {R"("filter_by_capacity": false)", "?guest_count=7", {"c", "d", "a", "b"}},
      {R"("filter_by_capacity": "false")", "?guest_count=7", {}},
      {R"("filter_by_capacity": 0)", "?guest_count=7", {}},
  };
  for (const auto& c : settings) {
    SCOPED_TRACE(c.floor_plan);
    store_settings(state(), R"({"kiosk": {"general": {"enabled": true}, "floor_plan": {)" + c.floor_plan + "}}}");
    const auto r = get("/api/kiosk/tables" + c.query, kiosk).json();
    std::vector<std::string> ids;
    for (const auto& table : r) {
      ids.push_back(table["id"]);
      if (c.floor_plan.find("auto_recommend") != std::string::npos) {
        EXPECT_EQ(table["recommended"], false);
      }
    }
    EXPECT_EQ(ids, c.ids);
  }
  // Puts the default floor plan back, since the zone cases below expect the default order.
  store_settings(state(), kOn);

  struct Zones {
    std::string stored;
    std::vector<std::string> ids;
  };
  // The zones restrict the list only when the text is a complete JSON array of strings that is not
  // empty. A number among them, trailing text or invalid JSON shows every zone instead of none.
  const std::vector<Zones> zones = {
      {"[]", {"c", "d", "a", "b"}},           {"pas du json", {"c", "d", "a", "b"}},
      {R"(["z2", 3])", {"c", "d", "a", "b"}}, {R"(["z2"] x)", {"c", "d", "a", "b"}},
      {R"(["z2", "z3"])", {"d", "b"}},
  };
  for (std::size_t i = 0; i < zones.size(); ++i) {
    SCOPED_TRACE(zones[i].stored);
    // The zone list belongs to the device, so each case registers its own kiosk with its own
    // token.
    const auto token = "Zones-" + std::to_string(i);
    auto stored = zones[i].stored;
    const auto headers = add_kiosk("zk" + std::to_string(i), token, "active", stored);
    EXPECT_EQ(listed("", headers), zones[i].ids);
  }
}

TEST_F(KioskTables, HoldChecksTheTableAndTheParty) {
  add_table("t4", 4);
  add_table("busy", 4);
  add_table("dirty", 4);
  add_table("offered", 4);
  add_table("offer-lapsed", 4);
  add_table("qr", 4);
  sql("UPDATE restaurant_tables SET status = 'occupee' WHERE id = 'busy'");
  sql("UPDATE restaurant_tables SET status = 'a_nettoyer' WHERE id = 'dirty'");
  // Both offers end later than now and differ only in status, so the second shows that an expired
  // status alone releases the table.
  sql("INSERT INTO waitlist_assignments (id, waitlist_entry_id, table_id, status, created_at, expires_at) "
      "VALUES ('a1', 'w0', 'offered', 'active', 'c', ?), ('a2', 'w0', 'offer-lapsed', 'expired', 'c', ?)",
      kLater, kLater);
  sql("INSERT INTO table_sessions (id, table_id, guest_token, status, created_at, expires_at) VALUES ('q', 'qr', 'g', "
      "'active', 'c', '2026-06-15T16:00:00Z')");
  struct Case {
    std::string table;
    std::int64_t guests;
    unsigned status;
    std::string error;
  };
  // The party of 5 must come before the party of 4, whose accepted hold then claims t4. Counts of
  // 0 and -2 pass the seat check and are returned unchanged. Table 'qr' can be held although its
  // live QR session would keep it out of the list.
  const std::vector<Case> cases = {
      {"inconnue", 1, 400, "cette table n'est plus disponible"},
      {"busy", 1, 400, "cette table n'est plus disponible"},
      {"dirty", 1, 400, "cette table n'est plus disponible"},
      {"offered", 1, 400, "cette table n'est plus disponible"},
      {"t4", 5, 400, "cette table n'a pas assez de places"},
      {"t4", 4, 200, ""},
      {"offer-lapsed", 0, 200, ""},
      {"qr", -2, 200, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table + " " + std::to_string(c.guests));
    // A new session for each case, so a refused hold can be checked to have left its session
    // without one.
    const auto session = start_session();
    const auto r =
        post("/api/kiosk/holds", {{"session_id", session}, {"table_id", c.table}, {"guest_count", c.guests}}, kiosk);
    ASSERT_EQ(r.status, c.status) << r.body;
    if (c.status != 200) {
      EXPECT_EQ(r.json(), json({{"error", c.error}}));
      EXPECT_TRUE(get("/api/kiosk/sessions/" + session, kiosk).json()["table_hold_id"].is_null());
      continue;
    }
    EXPECT_EQ(r.json()["guest_count"], c.guests);
  }
  // One row for each accepted case; refusals store nothing.
  EXPECT_EQ(sql_count(state(), "SELECT COUNT(*) FROM table_holds"), 3);
  EXPECT_EQ(
      post("/api/kiosk/holds", {{"session_id", "inconnue"}, {"table_id", "t4"}, {"guest_count", 1}}, kiosk).json(),
      json({{"error", "session introuvable"}}));
}

TEST_F(KioskTables, HoldReplyEventAndDuration) {
  struct Case {
    std::string duration;
    std::string expires_at;
  };
  // The default is 180 seconds, so 10:03 marks a duration that was not used: null, a fraction, a
  // string, or a number whose end could not be a date. 600 gives 10:10, and 0 is honoured, ending
  // the hold at the instant it is made.
  const std::vector<Case> cases = {
      {"null", "2026-06-15T10:03:00+00:00"},     {"45.5", "2026-06-15T10:03:00+00:00"},
      {R"("300")", "2026-06-15T10:03:00+00:00"}, {"600", "2026-06-15T10:10:00+00:00"},
      {"0", "2026-06-15T10:00:00+00:00"},        {"9223372036854775807", "2026-06-15T10:03:00+00:00"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].duration);
    // The session window of 900 seconds would end at 10:15, which no case expects: a hold's end
    // comes from its own duration.
    store_settings(state(), R"({"kiosk": {"general": {"enabled": true, "inactivity_timeout_seconds": 900},
        "floor_plan": {"table_hold_duration_seconds": )" +
                                cases[i].duration + "}}}");
    const auto table = "t" + std::to_string(i);
    add_table(table, 4);
    const auto session = start_session();
    // Discards the event sent by starting the session, so that the count below covers the hold
    // alone.
    events.take();
    const auto r = post("/api/kiosk/holds", {{"session_id", session}, {"table_id", table}, {"guest_count", 2}}, kiosk);
    ASSERT_EQ(r.status, 200u) << r.body;
    const auto hold = r.json();
    EXPECT_EQ(hold["created_at"], "2026-06-15T10:00:00+00:00");
    EXPECT_EQ(hold["expires_at"], cases[i].expires_at);
    EXPECT_EQ(hold["status"], "active");
    EXPECT_EQ(hold["kiosk_session_id"], session);
    EXPECT_EQ(hold["kiosk_device_id"], "k1");
    const auto sent = events.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["event"], "table.hold.created");
    EXPECT_EQ(sent[0]["table_id"], table);
    EXPECT_EQ(sent[0]["data"], hold);
    // The event carries the same object as the reply, so this count guards both against an added
    // field.
    EXPECT_EQ(hold.size(), 8u);
  }
}

TEST_F(KioskTables, ActiveHoldBlocksItsTableUntilItEnds) {
  add_table("t1", 4);
  add_table("t2", 4);
  const auto session = start_session();
  // Without the hold the session would still end at 10:02. Renewed at 10:01 for 120 seconds, it
  // ends at 10:03.
  clock->advance(std::chrono::seconds(60));
  const auto first = hold(session, "t1");
  // A hold renews the session's window from now.
  EXPECT_EQ(get("/api/kiosk/sessions/" + session, kiosk).json()["expires_at"], "2026-06-15T10:03:00+00:00");
  // A second hold by the same session does not release the first. Both stay active, and the
  // session points to the latest.
  const auto second = hold(session, "t2");
  EXPECT_EQ(sql_text("SELECT table_hold_id FROM kiosk_sessions WHERE id = ?", session), second);
  EXPECT_EQ(sql_count(state(), "SELECT COUNT(*) FROM table_holds WHERE status = 'active'"), 2);
  EXPECT_EQ(listed(), std::vector<std::string>{});

  // Lapsed but not yet marked: listed again, yet still refused to a new hold.
  sql("UPDATE table_holds SET expires_at = ? WHERE id = ?", kTablesEarlier, first);
  EXPECT_EQ(listed(), std::vector<std::string>{"t1"});
  const auto other = start_session();
  const auto refused = post("/api/kiosk/holds", {{"session_id", other}, {"table_id", "t1"}, {"guest_count", 2}}, kiosk);
  // An active hold on the table gives 409, unlike the 400 for a table that is occupied, unknown or
  // offered to the waitlist.
  EXPECT_EQ(refused.status, 409u);
  EXPECT_EQ(refused.json(), json({{"error", "cette table vient d'etre selectionnee par un autre client"}}));
  EXPECT_TRUE(get("/api/kiosk/sessions/" + other, kiosk).json()["table_hold_id"].is_null());

  // Each round ends the table's current hold and places a new one, which the next round ends in
  // turn. The first round ends the lapsed hold that caused the refusal above.
  for (const std::string ended : {"expired", "cancelled", "converted"}) {
    SCOPED_TRACE(ended);
    // The status condition keeps holds ended in earlier rounds as they were.
    sql("UPDATE table_holds SET status = ? WHERE table_id = 't1' AND status = 'active'", ended);
    hold(start_session(), "t1");
  }
}

TEST_F(KioskTables, ParallelHoldsOnOneTableLetOneThrough) {
  add_table("t1", 4);
  constexpr std::size_t kKiosks = 6;
  std::vector<std::string> sessions;
  // Started one after another beforehand, so that only the holds compete.
  for (std::size_t i = 0; i < kKiosks; ++i) sessions.push_back(start_session());
  // Sized in advance, so each thread writes its own element and needs no lock.
  std::vector<unsigned> statuses(kKiosks);
  std::latch go(kKiosks);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < kKiosks; ++i) {
    // The index is copied because the loop changes it while threads run. The rest is shared by
    // reference, which holds because the threads are joined before the function returns.
    threads.emplace_back([&, i] {
      // Each thread has its own connection object instead of sharing the fixture's client.
      HttpClient own(server.port());
      const auto body = json{{"session_id", sessions[i]}, {"table_id", "t1"}, {"guest_count", 2}}.dump();
      // Clients and bodies are ready before anyone passes this point, so the six requests leave
      // close together.
      go.arrive_and_wait();
      statuses[i] = own.send_json("POST", "/api/kiosk/holds", body, kiosk).status;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200u), 1);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 409u), static_cast<std::ptrdiff_t>(kKiosks - 1));
  // The replies alone could hide a second stored hold, so the table is counted as well.
  EXPECT_EQ(sql_count(state(), "SELECT COUNT(*) FROM table_holds WHERE table_id = 't1' AND status = 'active'"), 1);
}

}  // namespace
}  // namespace zel::test
