/*
 * Tests joining the waitlist through POST /api/waitlist: which bodies and callers are accepted,
 * what is stored and announced, how the public number is chosen, the rate limit for kiosks and the
 * estimated wait. The table-driven tests share one server across their cases, so each case sets
 * the settings or clears the rows it depends on. The clock is fixed and moves only when a test
 * advances it, which makes the day, minute and waiting-time limits exact.
 */
#include <set>
#include <string>
#include <vector>

#include "support/events.hpp"
#include "support/local_zone.hpp"
#include "waitlist/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

class WaitlistJoin : public WaitlistTest {};

TEST_F(WaitlistJoin, UnreadableBodiesAreRefusedBeforeAnyCredential) {
  // Includes bodies that a lenient parser would let through: a whole number written as 2.0, a null
  // zone list, a repeated member, and an array too short to reach the guest count.
  const std::vector<std::string> bodies = {
      "pas du json",
      R"({"guest_name": "Ana"})",
      R"({"guest_count": "3"})",
      R"({"guest_count": 2.0})",
      R"({"guest_count": 3, "preferred_zone_ids": null})",
      R"({"guest_count": 3, "preferred_zone_ids": [1]})",
      R"({"guest_count": 3, "guest_count": 4})",
      R"(["Ana", null])",
  };
  // Each body is sent without credentials, by a known kiosk, by an unknown one and by staff. The
  // answer is 400 or 422 for all of them, never 401, so the body is read before the caller is
  // identified.
  const std::vector<HeaderList> callers = {{}, kiosk, {{"x-kiosk-token", "inconnu"}}, staff};
  for (const auto& body : bodies) {
    for (const auto& headers : callers) {
      SCOPED_TRACE(body);
      const auto r = client.send_json("POST", "/api/waitlist", body, headers);
      EXPECT_TRUE(r.status == 400 || r.status == 422) << r.status << " " << r.body;
    }
  }
  EXPECT_EQ(count("waitlist_entries"), 0);
}

TEST_F(WaitlistJoin, TheCallerDecidesWhoMayAdd) {
  add_kiosk("blocked", "Token-Bloque", "blocked");
  add_kiosk("k2", "Token-Deux");
  const auto caissier = new_staff_session(state(), "caissier");
  struct Case {
    const char* name;
    std::string settings;
    HeaderList headers;
    unsigned status;
    std::string error;
    // Set for the cases where the entry must carry the staff member as its author and keep the
    // kiosk named in the body.
    bool by_staff = false;  // else by the kiosk, which the body cannot name
  };
  const std::string manual_off =
      R"({"kiosk": {"general": {"enabled": true}, "waitlist": {"allow_manual_entry": false}}})";
  // The text "false" is not the boolean false, so it does not switch manual entry off.
  const std::string manual_text =
      R"({"kiosk": {"general": {"enabled": true}, "waitlist": {"allow_manual_entry": "false"}}})";
  const std::string channel_off = R"({"kiosk": {"general": {"enabled": true}}, "order_channels": {"kiosk": false}})";
  // Sends both credentials at once. The kiosk token wins: the entry belongs to the kiosk and has
  // no staff author.
  auto both = kiosk;
  both.insert(both.end(), staff.begin(), staff.end());
  // The presence of the kiosk header, even empty, selects the kiosk path, so a valid staff token
  // does not rescue an empty kiosk token. Switching manual entry off stops staff but not kiosks.
  const std::vector<Case> cases = {
      {"kiosk", kOn, kiosk, 200, "", false},
      {"kiosk header in capitals", kOn, {{"X-KIOSK-TOKEN", "Token-Un"}}, 200, "", false},
      {"kiosk and staff", kOn, both, 200, "", false},
      {"empty kiosk token with staff", kOn, {{"x-kiosk-token", ""}, staff[0]}, 401, "borne inconnue"},
      {"blocked kiosk", kOn, {{"x-kiosk-token", "Token-Bloque"}}, 403, "borne bloquee"},
      {"kiosk channel off", channel_off, kiosk, 403, "le canal borne est desactive"},
      {"kiosk, manual entries off", manual_off, kiosk, 200, "", false},
      {"staff", kOn, staff, 200, "", true},
      {"staff, manual entry as text", manual_text, staff, 200, "", true},
      {"staff, manual entries off", manual_off, staff, 400, "l'ajout manuel a la liste d'attente est desactive"},
      {"caissier", kOn, caissier, 403, "action non autorisee pour ce role"},
      {"no credential", kOn, {}, 401, "non autorise"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store_settings(state(), c.settings);
    // Drops the events of the previous case, so that a refusal can be checked to announce nothing.
    events.take();
    // The body names k2 each time. For a kiosk this is ignored and k1, the owner of the token, is
    // stored; for staff it is kept.
    const auto r = post("/api/waitlist", {{"guest_count", 2}, {"kiosk_device_id", "k2"}}, c.headers);
    ASSERT_EQ(r.status, c.status) << r.body;
    if (c.status != 200) {
      EXPECT_EQ(r.json(), json({{"error", c.error}}));
      EXPECT_TRUE(events.take().empty());
      continue;
    }
    const auto id = r.json()["id"].get<std::string>();
    EXPECT_EQ(sql_text("SELECT kiosk_device_id FROM waitlist_entries WHERE id = ?", id), c.by_staff ? "k2" : "k1");
    const auto author = sql_text("SELECT created_by_user_id FROM waitlist_entries WHERE id = ?", id);
    EXPECT_EQ(author, c.by_staff ? staff_id : "NULL");
    // The public number finds the log row because the accepted entries all fall on the same day
    // and so have different numbers. The log must name the same author as the entry, or none for a
    // kiosk.
    EXPECT_EQ(sql_text("SELECT user_id FROM activity_log WHERE action = 'waitlist.entry_created' AND detail = ?",
                       r.json()["public_number"].get<std::string>()),
              author);
  }
  // One log row for each stored entry, so refused requests logged nothing.
  EXPECT_EQ(count("activity_log WHERE action = 'waitlist.entry_created'"), count("waitlist_entries"));
}

TEST_F(WaitlistJoin, ThePhoneRuleAndThePartySize) {
  struct Case {
    const char* name;
    std::string members;
    json body;
    unsigned status;
    std::string error;
  };
  // Blanks alone do not count as a phone number, and the non-breaking space is treated as a blank.
  // The setting must be the boolean true, since the text "true" requires nothing. The guest count
  // is checked first: with -1 guests and no phone, the reply is about the guests.
  const std::vector<Case> cases = {
      {"no phone needed", "", {{"guest_count", 1}}, 200, ""},
      {"required, none",
       R"("phone_required": true)",
       {{"guest_count", 1}},
       400,
       "le telephone est requis pour rejoindre la liste d'attente"},
      {"required, null",
       R"("phone_required": true)",
       {{"guest_count", 1}, {"phone", nullptr}},
       400,
       "le telephone est requis pour rejoindre la liste d'attente"},
      {"required, blanks",
       R"("phone_required": true)",
       {{"guest_count", 1}, {"phone", " \t\u00a0"}},
       400,
       "le telephone est requis pour rejoindre la liste d'attente"},
      {"required, surrounded by blanks",
       R"("phone_required": true)",
       {{"guest_count", 1}, {"phone", " 0612 "}},
       200,
       ""},
      {"required as text", R"("phone_required": "true")", {{"guest_count", 1}}, 200, ""},
      {"no guest", "", {{"guest_count", 0}}, 400, "le nombre de personnes est requis"},
      {"negative, before the phone",
       R"("phone_required": true)",
       {{"guest_count", -1}},
       400,
       "le nombre de personnes est requis"},
      {"too many", "", {{"guest_count", 1001}}, 400, "valeur hors limites : nombre de personnes (entre -1000 et 1000)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store_waitlist(c.members);
    const auto r = post("/api/waitlist", c.body, staff);
    ASSERT_EQ(r.status, c.status) << r.body;
    if (c.status == 200) {
      // The phone comes back as it was sent, so " 0612 " keeps its spaces: trimming serves only to
      // decide whether it is blank. A body without a phone must give null.
      EXPECT_EQ(r.json()["phone"], c.body.value("phone", json()));
    } else {
      EXPECT_EQ(r.json(), json({{"error", c.error}}));
    }
  }
}

TEST_F(WaitlistJoin, TheReplyIsTheStoredEntryAnnouncedOnce) {
  const auto r = post("/api/waitlist",
                      {{"guest_name", "Ana"},
                       {"guest_count", 3},
                       {"preferred_zone_ids", {"z1", "z2"}},
                       {"accessibility_needs", "fauteuil"}},
                      staff);
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto entry = r.json();
  const std::vector<std::string> keys = {"id",
                                         "public_number",
                                         "guest_name",
                                         "phone",
                                         "guest_count",
                                         "preferred_zone_ids",
                                         "accepted_zone_ids",
                                         "accessibility_needs",
                                         "status",
                                         "estimated_wait_minutes",
                                         "kiosk_device_id",
                                         "kiosk_session_id",
                                         "created_by_user_id",
                                         "created_at",
                                         "called_at",
                                         "expires_at"};
  std::vector<std::string> order;
  // The member order is part of what is checked, and plain json sorts its keys, so the reply is
  // parsed again with ordered_json.
  const auto ordered = nlohmann::ordered_json::parse(r.body);
  for (auto it = ordered.begin(); it != ordered.end(); ++it) order.push_back(it.key());
  EXPECT_EQ(order, keys);
  // Zone lists are returned as text holding JSON, not as arrays. The accepted zones start out
  // equal to the preferred ones.
  EXPECT_EQ(entry["preferred_zone_ids"], R"(["z1","z2"])");
  EXPECT_EQ(entry["accepted_zone_ids"], R"(["z1","z2"])");
  EXPECT_EQ(entry["status"], "waiting");
  EXPECT_EQ(entry["called_at"], nullptr);
  EXPECT_EQ(entry["estimated_wait_minutes"], 15);
  EXPECT_EQ(entry["accessibility_needs"], "fauteuil");
  EXPECT_EQ(entry["created_at"], "2026-06-15T10:00:00+00:00");
  const auto sent = events.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["event"], "waitlist.entry.created");
  EXPECT_EQ(sent[0]["table_id"], nullptr);
  // The event carries the same entry as the reply, so listeners do not need to fetch it.
  EXPECT_EQ(sent[0]["data"], entry);

  // The body may also be an array with the fields by position, here the name first and the guest
  // count third. A missing zone list becomes an empty one.
  const auto bare = post("/api/waitlist", json::array({"Ben", nullptr, 4}), staff);
  ASSERT_EQ(bare.status, 200u) << bare.body;
  EXPECT_EQ(bare.json()["guest_name"], "Ben");
  EXPECT_EQ(bare.json()["guest_count"], 4);
  EXPECT_EQ(bare.json()["preferred_zone_ids"], "[]");
}

// The day is the server's local one: at 10:00 UTC it is already the 16th in Auckland.
TEST_F(WaitlistJoin, NumbersCountTheLocalDay) {
  LocalZone zone("Pacific/Auckland");
  // Both rows share the UTC date of the joins below but belong to the previous local day. Counting
  // by UTC date would give A03 instead of A01.
  entry_row("yesterday", "seated", "2026-06-15T11:00:00Z");  // 23:00 on the 15th, local
  entry_row("today", "cancelled", "2026-06-15T09:00:00Z");   // 21:00 on the 15th, local
  clock->advance(std::chrono::hours(3));                     // 01:00 on the 16th, local
  EXPECT_EQ(post("/api/waitlist", {{"guest_count", 2}}, staff).json()["public_number"], "A01");
  EXPECT_EQ(post("/api/waitlist", {{"guest_count", 2}}, staff).json()["public_number"], "A02");
  // With the two joins above, these rows bring the day to 99 entries, so the next is number 100:
  // two digits are a minimum width, not a limit. Their own number is just A, which shows that the
  // next one comes from counting rows and not from reading the highest number.
  for (int i = 0; i < 97; ++i) {
    sql("INSERT INTO waitlist_entries (id, public_number, created_at) VALUES ('bulk" + std::to_string(i) +
        "', 'A', '2026-06-15T13:00:00Z')");
  }
  EXPECT_EQ(post("/api/waitlist", {{"guest_count", 2}}, staff).json()["public_number"], "A100");
}

// Three hours west of UTC (two in summer): clocks skip midnight on 8 March and show it twice
// on 1 November. The count runs from the day's first instant to the next day's.
TEST_F(WaitlistJoin, NumbersCountTheLocalDayOnTheDaysTheClocksChange) {
  LocalZone zone("XST3XDT,M3.2.0/0,M11.1.0/1");
  struct Case {
    const char* now;
    std::vector<const char*> entries;
    const char* number;
  };
  // Each case has three entries inside the day and one just outside at each end, hence A04. The
  // March day lasts 23 hours, from 03:00 UTC to 02:00, and the November day 25 hours, from 02:00
  // UTC to 03:00. A fixed 24 hours from the first instant would count one too many in March (A05)
  // and miss 02:30 UTC in November (A03).
  const std::vector<Case> cases = {
      // 23:59:59 on the 7th; the jump to 01:00 on the 8th, 08:00 and 23:59 on the 8th; 00:00 on the 9th.
      {"2026-03-08T12:00:00Z",
       {"2026-03-08T02:59:59Z", "2026-03-08T03:00:00Z", "2026-03-08T10:00:00Z", "2026-03-09T01:59:00Z",
        "2026-03-09T02:00:00Z"},
       "A04"},
      // 23:59 on 31 October; 00:30 before the clocks go back, 09:00 and 23:30 on the 1st; 00:00 on the 2nd.
      {"2026-11-01T13:00:00Z",
       {"2026-11-01T01:59:00Z", "2026-11-01T02:30:00Z", "2026-11-01T12:00:00Z", "2026-11-02T02:30:00Z",
        "2026-11-02T03:00:00Z"},
       "A04"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now);
    sql("DELETE FROM waitlist_entries");
    for (std::size_t i = 0; i < c.entries.size(); ++i) entry_row("e" + std::to_string(i), "seated", c.entries[i]);
    // Moves the clock by the difference, which is negative for the March case because the fixture
    // starts in June.
    clock->advance(parse_rfc3339(c.now).value() - clock->now());
    // A session of the day: one months old has expired.
    const auto r = post("/api/waitlist", {{"guest_count", 2}}, bearer(token_for(state(), staff_id)));
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.json()["public_number"], c.number);
  }
}

TEST_F(WaitlistJoin, PartiesJoiningTogetherGetDistinctNumbers) {
  // Six clients join at the same time. If counting the day's entries and inserting the new one
  // could interleave between requests, two parties would read the same count and share a number.
  // The replies come in no fixed order, so they are compared as a set.
  const auto replies = at_once(server.port(), 6, [&](HttpClient& own, int) {
    return own.send_json("POST", "/api/waitlist", json({{"guest_count", 2}}).dump(), staff);
  });
  std::set<std::string> numbers;
  for (const auto& r : replies) {
    ASSERT_EQ(r.status, 200u) << r.body;
    numbers.insert(r.json()["public_number"].get<std::string>());
  }
  EXPECT_EQ(numbers, (std::set<std::string>{"A01", "A02", "A03", "A04", "A05", "A06"}));
}

TEST_F(WaitlistJoin, AKioskJoinsAtMost30PartiesAMinute) {
  const auto other_kiosk = add_kiosk("k2", "Token-Deux");
  // The clock does not move during the loop, so all 30 joins fall in the same minute. The next one
  // is refused with 429 and stores nothing.
  for (int i = 0; i < 30; ++i) ASSERT_EQ(post("/api/waitlist", {{"guest_count", 2}}, kiosk).status, 200u) << i;
  const auto refused = post("/api/waitlist", {{"guest_count", 2}}, kiosk);
  EXPECT_EQ(refused.status, 429u);
  EXPECT_EQ(refused.json(), json({{"error", "trop de tentatives, reessayez dans quelques minutes"}}));
  EXPECT_EQ(count("waitlist_entries"), 30);

  // The limit is kept for each kiosk, so a second kiosk can still join while the first is blocked.
  EXPECT_EQ(post("/api/waitlist", {{"guest_count", 2}}, other_kiosk).status, 200u);
  EXPECT_EQ(post("/api/waitlist", {{"guest_count", 2}}, staff).status, 200u) << "staff are not counted";
  // One minute later the first kiosk may join again. The total is 30, plus one each for the other
  // kiosk, the staff member and this last join.
  clock->advance(std::chrono::minutes(1));
  EXPECT_EQ(post("/api/waitlist", {{"guest_count", 2}}, kiosk).status, 200u);
  EXPECT_EQ(count("waitlist_entries"), 33);
}

TEST_F(WaitlistJoin, TheEstimateComesFromTheBusyTablesLargeEnough) {
  struct Busy {
    std::int64_t seats;
    std::string status;
    std::string opened_at;  // "" for none
  };
  struct Case {
    const char* name;
    std::vector<Busy> tables;
    std::int64_t estimate;
  };
  // Only busy tables with enough seats for the party of three count, and 15 is the answer when
  // there are none. For an occupied table the estimate falls with the time since it opened: 50
  // after 10 minutes, 25 after 50 and 20 after two hours. An opening time that is in the future,
  // missing or unreadable gives 50, as for a table just opened. With several tables the smallest
  // estimate is kept, here 7 over 25.
  const std::vector<Case> cases = {
      {"none busy", {{4, "libre", ""}}, 15},
      {"busy but too small", {{2, "occupee", "2026-06-15T08:00:00Z"}}, 15},
      {"being cleaned", {{4, "a_nettoyer", ""}}, 7},
      {"paying", {{4, "paiement_en_attente", ""}}, 10},
      {"bill asked", {{4, "addition_demandee", ""}}, 10},
      {"opened 50 minutes ago", {{4, "occupee", "2026-06-15T09:10:00Z"}}, 25},
      {"opened two hours ago", {{4, "commande_en_cours", "2026-06-15T08:00:00Z"}}, 20},
      {"opened 10 minutes ago", {{4, "occupee", "2026-06-15T09:50:00Z"}}, 50},
      {"opened later than now", {{4, "occupee", "2026-06-15T10:30:00Z"}}, 50},
      {"no opening time", {{4, "occupee", ""}}, 50},
      {"opening time unreadable", {{4, "occupee", "hier"}}, 50},
      {"the soonest wins", {{4, "occupee", "2026-06-15T09:10:00Z"}, {6, "a_nettoyer", ""}}, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Tables left from the previous case would lower the estimate. The parties who joined in
    // earlier cases are still waiting, and they do not change the figures.
    sql("DELETE FROM restaurant_tables");
    int n = 0;
    for (const auto& table : c.tables) {
      const auto id = "t" + std::to_string(n++);
      add_table(id, table.seats);
      // The opening time is written into the statement so that an empty string can become a real
      // NULL, which is a different case from an unreadable text such as hier.
      sql("UPDATE restaurant_tables SET status = ?, opened_at = " +
              (table.opened_at.empty() ? "NULL" : "'" + table.opened_at + "'") + " WHERE id = ?",
          table.status, id);
    }
    const auto r = post("/api/waitlist", {{"guest_count", 3}}, staff);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.json()["estimated_wait_minutes"], c.estimate);
  }
}

}  // namespace
}  // namespace zel::test
