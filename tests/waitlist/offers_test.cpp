/*
 * Follows a table offer from the request that makes it to the seating or absence that ends it.
 * Entries, tables and kiosk holds are set up first, the assign, seat and absent helpers send the
 * requests, and the reply, the stored rows and the published events are then compared. The clock
 * stands at 10:00 on 2026-06-15 until a test moves it, so expiry times can be written out in full.
 * Taking the events empties the list, which is why it is done just before the step whose events
 * are counted.
 */
#include <string>
#include <vector>

#include "support/events.hpp"
#include "waitlist/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

class WaitlistOffers : public WaitlistTest {
 protected:
  void SetUp() override {
    WaitlistTest::SetUp();
    // The kiosk session that the rows of hold_row refer to.
    sql("INSERT INTO kiosk_sessions (id, kiosk_device_id, status, created_at, expires_at) VALUES ('s0', 'k1', "
        "'active', 'c', '9999')");
  }
  // The status is 'active' whatever the expiry, so expires_at alone decides whether the hold still
  // blocks. Table "held" gets the hold "h-held".
  void hold_row(const std::string& table, const std::string& expires_at) {
    sql("INSERT INTO table_holds (id, table_id, kiosk_device_id, kiosk_session_id, status, created_at, expires_at) "
        "VALUES ('h-" +
            table + "', ?, 'k1', 's0', 'active', 'c', ?)",
        table, expires_at);
  }
  void table_status(const std::string& table, const std::string& status) {
    sql("UPDATE restaurant_tables SET status = ? WHERE id = ?", status, table);
  }
};

// Several cases break more than one rule, and the error that comes back shows which check runs
// first: login, role, entry, entry status, table availability, then seats.
TEST_F(WaitlistOffers, RefusalsInTheOrderOfTheirChecks) {
  add_table("free4", 4);
  add_table("busy", 8);
  table_status("busy", "occupee");
  add_table("cleaning", 8);
  table_status("cleaning", "a_nettoyer");
  add_table("held", 8);
  // One microsecond after the clock's 10:00, so the hold is still live. A hold that ends at
  // exactly 10:00 no longer blocks, as a later test shows.
  hold_row("held", "2026-06-15T10:00:00.000001+00:00");
  entry_row("party5", "waiting", "2026-06-15T09:00:00Z", 5);
  entry_row("called", "called");
  entry_row("assigned", "table_assigned");
  // A party of 9 that may still be offered a table, since table_expected_soon passes the status
  // check. Its case therefore gets as far as the table check.
  entry_row("soon", "table_expected_soon", "2026-06-15T09:00:00Z", 9);
  struct Case {
    const char* name;
    std::string entry;
    std::string table;
    HeaderList headers;
    unsigned status;
    std::string error;
  };
  // Cases with empty headers expect answers from beyond the login check, so the case without a
  // login has to send a bad token.
  const std::vector<Case> cases = {
      {"no token", "party5", "free4", {{"Authorization", "Bearer x"}}, 401, "non autorise"},
      {"caissier", "party5", "free4", new_staff_session(state(), "caissier"), 403, "action non autorisee pour ce role"},
      {"unknown entry, unknown table", "inconnue", "inconnue", {}, 404, "entree de liste d'attente introuvable"},
      {"called, unknown table", "called", "inconnue", {}, 400, "cette entree n'est plus en attente"},
      {"already assigned", "assigned", "free4", {}, 400, "cette entree n'est plus en attente"},
      {"unknown table, too small anyway", "soon", "inconnue", {}, 400, "cette table n'est pas disponible"},
      {"occupied table", "party5", "busy", {}, 400, "cette table n'est pas disponible"},
      {"table being cleaned", "party5", "cleaning", {}, 400, "cette table n'est pas disponible"},
      {"live kiosk hold", "party5", "held", {}, 400, "cette table n'est pas disponible"},
      {"too few seats", "party5", "free4", {}, 400, "cette table n'a pas assez de places pour ce groupe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = assign(c.entry, c.table, c.headers);
    ASSERT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(r.json(), json({{"error", c.error}}));
  }
  // A null table is refused with either status; the test does not fix which.
  const auto no_table = post("/api/waitlist/party5/assign-table", {{"table_id", nullptr}}, {});
  EXPECT_TRUE(no_table.status == 400 || no_table.status == 422) << no_table.status;
  // Checked once after the loop, so it covers every refusal above: none may leave an offer, a
  // history row or an event.
  EXPECT_EQ(count("waitlist_assignments"), 0);
  EXPECT_EQ(count("waitlist_status_history"), 0);
  EXPECT_TRUE(events.take().empty());
}

TEST_F(WaitlistOffers, AnOfferHoldsTheTableForTheConfiguredMinutes) {
  struct Case {
    const char* name;
    std::string members;
    std::string expires_at;
  };
  // The default is 4 minutes. 4.5, 5.0 and "10" are not JSON integers and fall back to it, as do
  // integers whose result leaves the calendar. Zero and negative integers are used as they are: -3
  // gives 09:57, an offer already past its time.
  const std::vector<Case> cases = {
      {"default", "", "2026-06-15T10:04:00+00:00"},
      {"ten", R"("assignment_duration_minutes": 10)", "2026-06-15T10:10:00+00:00"},
      {"a fraction", R"("assignment_duration_minutes": 4.5)", "2026-06-15T10:04:00+00:00"},
      {"whole but written as a fraction", R"("assignment_duration_minutes": 5.0)", "2026-06-15T10:04:00+00:00"},
      {"text", R"("assignment_duration_minutes": "10")", "2026-06-15T10:04:00+00:00"},
      {"zero", R"("assignment_duration_minutes": 0)", "2026-06-15T10:00:00+00:00"},
      {"negative", R"("assignment_duration_minutes": -3)", "2026-06-15T09:57:00+00:00"},
      {"past the calendar", R"("assignment_duration_minutes": 9223372036854775807)", "2026-06-15T10:04:00+00:00"},
      {"before the calendar", R"("assignment_duration_minutes": -1100000000000)", "2026-06-15T10:04:00+00:00"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store_waitlist(c.members);
    // A new table and a new party for each case, because the offers of earlier cases stay active
    // and would cause a 409.
    const auto table = "t" + std::to_string(n++);
    add_table(table, 4);
    // A recognisable text that must survive the offer. It also keeps the joined text below from
    // being null, since SQL's || gives null when one side is null.
    sql("UPDATE restaurant_tables SET opened_at = 'avant' WHERE id = ?", table);
    const auto id = join(4);
    events.take();
    const auto r = assign(id, table);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.json(), json({{"ok", true}}));
    EXPECT_EQ(sql_text("SELECT expires_at FROM waitlist_assignments WHERE waitlist_entry_id = ?", id), c.expires_at);
    // An offer leaves the table's own row alone: it stays "libre", and the claim lives in
    // waitlist_assignments.
    EXPECT_EQ(sql_text("SELECT status || ' ' || opened_at FROM restaurant_tables WHERE id = ?", table), "libre avant");
    EXPECT_EQ(entry_status(id), "table_assigned");
    const auto sent = events.take();
    // Stops here on a wrong count, because the next lines index both events. The entry update
    // comes before the table event.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["event"], "waitlist.entry.updated");
    EXPECT_EQ(sent[0]["data"]["status"], "table_assigned");
    EXPECT_EQ(sent[1], json({{"event", "waitlist.table.assigned"},
                             {"table_id", table},
                             {"data", {{"entry_id", id}, {"table_id", table}}}}));
  }
  // Nine offers leave nine log rows, of which exactly one has the detail A01 together with this
  // user.
  EXPECT_EQ(count("activity_log WHERE action = 'waitlist.table_assigned' AND module = "
                  "'waitlist' AND detail = 'A01' AND user_id = ?",
                  staff_id),
            1);
  EXPECT_EQ(count("activity_log WHERE action = 'waitlist.table_assigned'"), static_cast<std::int64_t>(cases.size()));
}

TEST_F(WaitlistOffers, ALapsedHoldDoesNotBlockButALiveOfferDoes) {
  add_table("t1", 4);
  add_table("t2", 4);
  // Ends at exactly the current time and already counts as lapsed, so the offer of t1 below
  // succeeds.
  hold_row("t1", "2026-06-15T10:00:00+00:00");
  const auto first = join();
  const auto second = join();
  ASSERT_EQ(assign(first, "t1").status, 200u);
  struct Case {
    const char* name;
    std::string entry;
    std::string table;
  };
  // The first offer lapses in time but stays active until the pass marks it.
  clock->advance(std::chrono::minutes(10));
  // Back to waiting, the entry passes the status check again. Offering it t2 can then fail only on
  // its first offer, with 409 and not the 400 for an entry no longer waiting.
  ASSERT_EQ(set_status(first, {{"status", "waiting"}}).status, 200u);
  for (const auto& c :
       std::vector<Case>{{"table offered to another", second, "t1"}, {"entry offered a table", first, "t2"}}) {
    SCOPED_TRACE(c.name);
    const auto before = entry_status(c.entry);
    const auto r = assign(c.entry, c.table);
    ASSERT_EQ(r.status, 409u) << r.body;
    EXPECT_EQ(r.json(), json({{"error", "table ou entree deja attribuee"}}));
    // A refused offer must not have moved the entry to table_assigned on the way.
    EXPECT_EQ(entry_status(c.entry), before);
  }
  EXPECT_EQ(count("waitlist_assignments"), 1);
}

TEST_F(WaitlistOffers, ParallelOffersGiveOneTableToOneParty) {
  add_table("t1", 4);
  std::vector<std::string> parties;
  for (int i = 0; i < 4; ++i) parties.push_back(join());
  // First race: four parties ask for t1, each over its own client.
  const auto one_table = at_once(server.port(), 4, [&](HttpClient& own, int i) {
    return own.send_json("POST", "/api/waitlist/" + parties[static_cast<std::size_t>(i)] + "/assign-table",
                         json({{"table_id", "t1"}}).dump(), staff);
  });
  for (int i = 0; i < 4; ++i) add_table("u" + std::to_string(i), 4);
  // Second race: party 0 asks for four different tables. If it already won t1 all four are
  // refused, otherwise one of them succeeds.
  const auto one_party = at_once(server.port(), 4, [&](HttpClient& own, int i) {
    return own.send_json("POST", "/api/waitlist/" + parties[0] + "/assign-table",
                         json({{"table_id", "u" + std::to_string(i)}}).dump(), staff);
  });
  // One winner of the table; the first party holds exactly one offer, t1 or one of the others.
  for (const auto* replies : {&one_table, &one_party}) {
    for (const auto& r : *replies) {
      if (r.status == 200) continue;
      // A loser either hits the conflict (409) or reads the entry after the winner changed it, and
      // is then told that it is no longer waiting.
      EXPECT_TRUE(r.status == 409 || r.json()["error"] == "cette entree n'est plus en attente") << r.body;
    }
  }
  EXPECT_EQ(count("waitlist_assignments WHERE status = 'active' AND table_id = 't1'"), 1);
  EXPECT_EQ(count("waitlist_assignments WHERE status = 'active' AND waitlist_entry_id = ?", parties[0]), 1);
  // No entry may be marked without an offer or the reverse. Both counts are 1 if party 0 won t1,
  // and 2 if another party did.
  EXPECT_EQ(count("waitlist_entries WHERE status = 'table_assigned'"),
            count("waitlist_assignments WHERE status = 'active'"));
}

class WaitlistSeating : public WaitlistOffers {};

// Covers the ways to have no active offer: an unknown entry, one never offered a table, one whose
// offer ended by absence, and one already seated. They share one 400, even the unknown entry,
// which gets 404 elsewhere.
TEST_F(WaitlistSeating, OnlyAnActiveOfferCanBeConfirmed) {
  add_table("t1", 4);
  add_table("t2", 4);
  const auto never = join();
  const auto lapsed = join();
  ASSERT_EQ(assign(lapsed, "t1").status, 200u);
  ASSERT_EQ(absent(lapsed).status, 200u);
  const auto seated = join();
  ASSERT_EQ(assign(seated, "t2").status, 200u);
  ASSERT_EQ(seat(seated).status, 200u);
  events.take();
  for (const auto& entry : {std::string("inconnue"), never, lapsed, seated}) {
    SCOPED_TRACE(entry);
    const auto r = seat(entry);
    ASSERT_EQ(r.status, 400u) << r.body;
    EXPECT_EQ(r.json(), json({{"error", "aucune attribution active pour cette entree"}}));
  }
  EXPECT_TRUE(events.take().empty());
  // This entry has no offer either, so 403 instead of 400 shows that the role is checked first.
  EXPECT_EQ(
      post("/api/waitlist/" + never + "/confirm-seated", json::object(), new_staff_session(state(), "caissier")).status,
      403u);
}

TEST_F(WaitlistSeating, SeatingOccupiesTheTableWhateverItsState) {
  struct Case {
    const char* name;
    std::string status;
    std::string opened_at;  // "" for none
    std::string after;
  };
  // An opening time that is already set is kept; otherwise the time of seating, 10:20, is stored.
  const std::vector<Case> cases = {
      {"free, never opened", "libre", "", "2026-06-15T10:20:00+00:00"},
      {"opened already", "libre", "2026-06-15T09:00:00Z", "2026-06-15T09:00:00Z"},
      {"being cleaned meanwhile", "a_nettoyer", "", "2026-06-15T10:20:00+00:00"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto table = "t" + std::to_string(n++);
    add_table(table, 4);
    if (!c.opened_at.empty()) sql("UPDATE restaurant_tables SET opened_at = ? WHERE id = ?", c.opened_at, table);
    const auto id = join();
    ASSERT_EQ(assign(id, table).status, 200u);
    // Set after the offer, because a table in "a_nettoyer" would have been refused one.
    table_status(table, c.status);
    // Past the offer's time but before the pass: still confirmed.
    clock->advance(std::chrono::minutes(20));
    events.take();
    const auto r = seat(id);
    // Each case starts at 10:00 again. Without this the third would seat at 11:00 instead of
    // 10:20.
    clock->advance(std::chrono::minutes(-20));
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.json(), json({{"ok", true}}));
    EXPECT_EQ(offer_status(id), "confirmed");
    EXPECT_EQ(entry_status(id), "seated");
    EXPECT_EQ(sql_text("SELECT status || ' ' || opened_at FROM restaurant_tables WHERE id = ?", table),
              "occupee " + c.after);
    const auto sent = events.take();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["event"], "waitlist.entry.updated");
    EXPECT_EQ(sent[0]["data"]["status"], "seated");
    EXPECT_EQ(sent[1], json({{"event", "waitlist.guest.seated"},
                             {"table_id", table},
                             {"data", {{"entry_id", id}, {"table_id", table}}}}));
  }
  // Seating adds no activity row of its own; the rows left out here come from joining and from the
  // offer.
  EXPECT_EQ(count("activity_log WHERE action LIKE 'waitlist.%' AND action != "
                  "'waitlist.entry_created' AND action != 'waitlist.table_assigned'"),
            0);
}

// Whichever commits first decides; the other finds no active offer.
TEST_F(WaitlistSeating, ASeatingRacingAnAbsenceEndsTheOfferOnce) {
  // Either order may happen in a round, so the checks below accept both but tie offer, table and
  // reply to the same winner.
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    const auto table = "t" + std::to_string(round);
    add_table(table, 4);
    const auto id = join();
    ASSERT_EQ(assign(id, table).status, 200u);
    const auto replies = at_once(server.port(), 2, [&](HttpClient& own, int i) {
      return own.send_json("POST", "/api/waitlist/" + id + (i == 0 ? "/confirm-seated" : "/absent"), std::string("{}"),
                           staff);
    });
    // The absence succeeds whether or not the offer is still active.
    EXPECT_EQ(replies[1].status, 200u) << replies[1].body;
    const bool seated = replies[0].status == 200;
    if (!seated) {
      EXPECT_EQ(replies[0].json()["error"], "aucune attribution active pour cette entree");
    }
    EXPECT_EQ(offer_status(id), seated ? "confirmed" : "expired");
    EXPECT_EQ(sql_text("SELECT status FROM restaurant_tables WHERE id = ?", table), seated ? "occupee" : "libre");
    // The same in both orders: an absence that comes second overwrites "seated", while the table
    // stays "occupee".
    EXPECT_EQ(entry_status(id), "absent");
  }
}

}  // namespace
}  // namespace zel::test
