/*
 * Drives the guest call route, the staff list and the status change over HTTP, checking replies,
 * stored rows and announced events together. The fixture stores one active guest session on table
 * 7, so a guest call needs no set-up, while calls of a chosen age are written straight to the
 * database. Time comes from the fixture's clock, which stands at 10:00:00 on 2026-06-15 until a
 * test advances it. Reading the events also empties them, so a test that counts events per step
 * must take them in each step.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include "support/floor_fixture.hpp"
#include "support/together.hpp"

namespace zel {
namespace {

using nlohmann::json;
using namespace std::string_literals;

class ServerCalls : public test::FloorTest {
 public:
  // The session's expires_at is an hour before the clock's 10:00, yet its calls are answered with
  // 200 below: the session's status column decides, not its expiry time.
  ServerCalls() {
    test::run_sql(state(),
                  "INSERT INTO table_sessions (id, table_id, guest_token, status, created_at, expires_at) "
                  "VALUES ('s', ?, 'guest-1', 'active', 'x', '2026-06-15T09:00:00Z')",
                  table.id);
  }
  // The body goes out as raw text so that tests can send a wrong type. Leaving the headers out
  // means guest-1; an explicit {} means no token at all.
  test::HttpResponse call(const std::string& body, const test::HeaderList& headers = {{"x-guest-token", "guest-1"}}) {
    return client.send_json("POST", "/api/server/call", body, headers);
  }
  // A stored call of the table, created that many seconds before the clock's time.
  std::string stored_call(int age_seconds, const char* status = "nouveau") {
    // The counter grows before use, so ids run call-0001, call-0002 and so on, unique within one
    // test.
    const auto id = fmt::format("call-{:04}", ++calls_);
    // SQLite does the time sum: an age of 30 becomes '-30 seconds' and is stored as 09:59:30.000Z.
    // The base is the literal 10:00:00, not the clock, so the age holds only while the clock has
    // not been advanced.
    test::run_sql(state(), fmt::format("INSERT INTO server_call_requests (id, table_id, status, created_at) VALUES "
                                       "('{}', '{}', '{}', strftime('%Y-%m-%dT%H:%M:%fZ', '2026-06-15T10:00:00', "
                                       "'{} seconds'))",
                                       id, table.id, status, -age_seconds));
    return id;
  }
  // Keeps the order of the reply, so comparing the result with a vector checks the sorting as well
  // as the content.
  std::vector<std::string> listed(const std::string& query) {
    std::vector<std::string> ids;
    const auto r = client.get("/api/server-calls" + query, as("chef_cuisine"));
    EXPECT_EQ(r.status, 200u) << r.body;
    for (const auto& row : r.json()) ids.push_back(row["id"]);
    return ids;
  }
  // Returns the whole response, because the refusal tests need its status and body as much as the
  // success tests do.
  test::HttpResponse mark(const std::string& id, const std::string& status, const std::string& role) {
    return client.send_json("PATCH", "/api/server-calls/" + id, json{{"status", status}}, as(role));
  }

  // Must stay above the table: members are initialised in declaration order and the table is
  // created in this zone. Both exist before the constructor body, which needs the table's id.
  std::string zone = test::add_zone(state(), "Salle");
  test::TableRef table = test::add_table(state(), zone, "7");

 private:
  int calls_ = 0;
};

TEST_F(ServerCalls, AGuestCallIsStoredAsSentAndAnnounced) {
  struct Case {
    std::string body;
    json reason;
  };
  // A missing message and a null one both give a null reason, whereas an empty one stays an empty
  // string and outer spaces are kept. Unknown keys are ignored.
  const Case cases[] = {{"{}", nullptr},
                        {R"({"message":null,"other":1})", nullptr},
                        {R"({"message":""})", ""},
                        {R"({"message":"  L'addition  "})", "  L'addition  "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // One second is less than the ten that silence a repeated call, yet each case expects an
    // event: the update below leaves no unanswered call to renew, so the guest's call is a new
    // one.
    clock->advance(std::chrono::seconds(1));
    test::run_sql(state(), "UPDATE server_call_requests SET status = 'traite'");  // each case a new call
    const auto r = call(c.body);
    EXPECT_EQ(r.body, R"({"ok":true})");
    const auto sent = events.take();
    // Has to stop the test on failure, since sent[0] is read right after.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["event"], "server.called");
    EXPECT_EQ(sent[0]["table_id"], table.id);
    const auto& data = sent[0]["data"];
    EXPECT_EQ(data["reason"], c.reason);
    EXPECT_EQ(data["status"], "nouveau");
    EXPECT_EQ(data["table_id"], table.id);
    EXPECT_EQ(data["table_number"], "7");
    // The six keys are id, table_id, table_number, reason, status and created_at, all read in this
    // loop. A key added to the event must be counted here.
    EXPECT_EQ(data.size(), 6u);
    // json_array turns SQL NULL into JSON null, so one comparison covers the row and still tells a
    // null reason from an empty one.
    const auto row = sql_text(
        "SELECT json_array(table_id, reason, status, assigned_to_user_id, created_at, resolved_at, "
        "escalated_at) FROM server_call_requests WHERE id = ?",
        data["id"].get<std::string>());
    EXPECT_EQ(json::parse(row),
              json::array({table.id, c.reason, "nouveau", nullptr, data["created_at"], nullptr, nullptr}));
  }
  // Four cases, four ids: none of them renewed an earlier row.
  EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(DISTINCT id) FROM server_call_requests"), 4);
  EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM activity_log"), 0);
}

TEST_F(ServerCalls, OnlyTheGuestOfAnActiveSessionCalls) {
  // Both tokens exist on the same table and differ from guest-1 in their status, so their 401
  // comes from the state of the session and not from an unknown token.
  test::run_sql(state(),
                "INSERT INTO table_sessions (id, table_id, guest_token, status, created_at, expires_at) "
                "VALUES ('c', ?, 'guest-closed', 'closed', 'x', 'x'), ('e', ?, 'guest-expired', 'expired', 'x', 'x')",
                table.id, table.id);
  // Takes the authorization header alone, so that a case can put it beside a guest token.
  const auto staff = as("serveur")[0];
  struct Case {
    const char* situation;
    test::HeaderList headers;
    unsigned status;
    const char* body;
  };
  // A valid staff token outranks a guest token sent with it and gives 400, while an unreadable one
  // is passed over and the guest token counts. That garbled case is the only one here that stores
  // a call.
  const Case cases[] = {
      {"a staff member", {staff}, 400, R"({"error":"reserve aux clients"})"},
      {"a staff member holding a guest token",
       {staff, {"x-guest-token", "guest-1"}},
       400,
       R"({"error":"reserve aux clients"})"},
      {"a garbled staff token beside a guest token",
       {{"authorization", "Bearer x"}, {"x-guest-token", "guest-1"}},
       200,
       R"({"ok":true})"},
      {"no token", {}, 401, R"({"error":"non autorise"})"},
      {"a closed session", {{"x-guest-token", "guest-closed"}}, 401, R"({"error":"non autorise"})"},
      {"an expired session", {{"x-guest-token", "guest-expired"}}, 401, R"({"error":"non autorise"})"},
      {"a token beyond ASCII", {{"x-guest-token", "guest-1\xc3\xa9"}}, 401, R"({"error":"non autorise"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.situation);
    const auto r = call("{}", c.headers);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
  }
  // With no token "{}" gave 401, but a message of the wrong type gives 422 with or without one:
  // the body's types are checked before the caller.
  EXPECT_EQ(call(R"({"message":5})").status, 422u);
  EXPECT_EQ(call(R"({"message":5})", {}).status, 422u);
  // The one row and the one event belong to the garbled staff token case; no refusal left either.
  EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM server_call_requests"), 1);
  EXPECT_EQ(events.take().size(), 1u);
}

TEST_F(ServerCalls, TheOpenListIsAskedForByExactlyOne) {
  // Stored oldest first, at 30, 20 and 10 seconds of age, so the newest-first lists below are the
  // reverse of the insertion order. A call marked 'vu' still counts as open; only 'traite' leaves
  // the open list.
  const auto seen = stored_call(30, "vu");
  const auto handled = stored_call(20, "traite");
  const auto fresh = stored_call(10);
  const std::vector<std::string> open{fresh, seen};
  const std::vector<std::string> all{fresh, handled, seen};
  struct Case {
    const char* query;
    // Refers to one of the two vectors above, which must outlive the cases.
    const std::vector<std::string>& ids;
  };
  // Only the exact value 1 narrows the list, also when it follows a 0 under the same key. Other
  // values, even the malformed escape %ZZ, give the full list and not an error.
  const Case cases[] = {{"?active_only=1", open},
                        {"?active_only=0&active_only=1", open},
                        {"", all},
                        {"?active_only=%ZZ", all},
                        {"?active_only=true", all},
                        {"?active_only=0", all},
                        {"?active_only=", all},
                        {"?active_only=yes&x=1", all}};
  for (const auto& c : cases) EXPECT_EQ(listed(c.query), c.ids) << c.query;
  EXPECT_EQ(client.get("/api/server-calls").status, 401u);
}

TEST_F(ServerCalls, TheFullListHoldsTheHundredNewestTheOpenListEveryOpenCall) {
  std::vector<std::string> newest_first;
  // Ages run from 150 down to 1 and each id goes in front, so index 0 is the newest. Every fifth
  // age is handled, which makes 30 handled and 120 open calls.
  for (int age = 150; age >= 1; --age)
    newest_first.insert(newest_first.begin(), stored_call(age, age % 5 ? "nouveau" : "traite"));
  const auto all = listed("");
  // The full list stops at ages 1 to 100, handled calls included. The open list returns all 120,
  // so the limit of 100 does not apply to it.
  EXPECT_EQ(all, std::vector<std::string>(newest_first.begin(), newest_first.begin() + 100));
  EXPECT_EQ(listed("?active_only=1").size(), 120u);
}

TEST_F(ServerCalls, TheOpenListHoldsTheTwoHundredNewestOpenCalls) {
  std::vector<std::string> newest_first;
  // Of 230 open calls, ages 1 to 200 are kept and the 30 oldest, 201 to 230, drop out.
  for (int age = 230; age >= 1; --age) newest_first.insert(newest_first.begin(), stored_call(age));
  EXPECT_EQ(listed("?active_only=1"), std::vector<std::string>(newest_first.begin(), newest_first.begin() + 200));
}

TEST_F(ServerCalls, TheFirstMarkerAndTheFirstResolutionStay) {
  const auto id = stored_call(60);
  const auto waiter = user_of("serveur");
  // minutes_later counts from the previous step, and a null resolved_at stands for JSON null.
  struct Step {
    const char* status;
    const char* role;
    int minutes_later;
    const char* resolved_at;
    bool open;
  };
  // The steps fall at 10:01, 10:03, 10:04 and 10:05. The call is resolved at 10:03, and that time
  // survives both the second 'traite' and the return to 'nouveau', which puts the call back in the
  // open list.
  const Step steps[] = {
      {"vu", "serveur", 1, nullptr, true},
      {"traite", "chef_service", 2, "2026-06-15T10:03:00+00:00", false},
      {"traite", "gerant", 1, "2026-06-15T10:03:00+00:00", false},
      {"nouveau", "admin", 1, "2026-06-15T10:03:00+00:00", true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.status) + " by " + step.role);
    clock->advance(std::chrono::minutes(step.minutes_later));
    const auto r = mark(id, step.status, step.role);
    ASSERT_EQ(r.status, 200u) << r.body;
    // ordered_json keeps the keys in the order of the body; plain json would sort them and the
    // check of their order would mean nothing.
    const auto row = nlohmann::ordered_json::parse(r.body);
    std::vector<std::string> keys;
    for (const auto& item : row.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "table_id", "reason", "status", "assigned_to_user_id", "created_at",
                                              "resolved_at", "escalated_at"}));
    EXPECT_EQ(row["status"], step.status);
    // The waiter marked the call first and stays assigned, although three other roles mark it
    // afterwards.
    EXPECT_EQ(row["assigned_to_user_id"], waiter);
    EXPECT_EQ(row["resolved_at"], step.resolved_at ? json(step.resolved_at) : json());
    EXPECT_EQ(row["escalated_at"], nullptr);
    const auto open = listed("?active_only=1");
    EXPECT_EQ(open.size(), step.open ? 1u : 0u);
    // Staff screens get the same row as the caller: the event's data must equal the reply.
    EXPECT_EQ(
        events.take(),
        (std::vector<json>{{{"event", "server_call.updated"}, {"table_id", table.id}, {"data", json::parse(r.body)}}}));
  }
}

TEST_F(ServerCalls, StatusChangeRefusals) {
  const auto id = stored_call(60);
  // The status is matched exactly: another case, an accent, a space on either side or an empty
  // text is refused.
  for (const char* status : {"VU", "traité", " vu", "vu ", "", "ouvert"}) {
    const auto r = mark(id, status, "serveur");
    EXPECT_EQ(r.status, 400u) << status;
    EXPECT_EQ(r.body, R"({"error":"statut invalide"})");
  }
  for (const char* role : {"chef_cuisine", "caissier", "livreur"}) {
    EXPECT_EQ(mark(id, "vu", role).status, 403u) << role;
  }
  // Neither request carries a token. The valid body gets 401 and the mistyped one 422, so here too
  // types are checked before the caller.
  EXPECT_EQ(client.send_json("PATCH", "/api/server-calls/" + id, R"({"status":"vu"})"s).status, 401u);
  EXPECT_EQ(client.send_json("PATCH", "/api/server-calls/" + id, R"({"status":1})"s).status, 422u);
  const auto unknown = mark("inconnue", "vu", "serveur");
  EXPECT_EQ(unknown.status, 404u);
  EXPECT_EQ(unknown.body, R"({"error":"demande introuvable"})");
  // COALESCE is needed because joining text with NULL yields NULL in SQL. The result shows that no
  // refusal changed the status or assigned anybody.
  EXPECT_EQ(sql_text("SELECT status || COALESCE(assigned_to_user_id, '-') FROM server_call_requests"), "nouveau-");
  EXPECT_TRUE(events.take().empty());
}

// A guest who keeps pressing while nobody answers renews one call, heard again at most once
// every 10 seconds; the kitchen's calls stay apart, one row each.
TEST_F(ServerCalls, AnUnansweredGuestCallIsRenewedNotRepeated) {
  // The kitchen calls a waiter for an order, so its route needs one on this table.
  const auto order = test::add_order(state(), table.id, "ready", "2026-06-15T09:00:00Z");
  struct Step {
    const char* what;
    int after_seconds;
    std::function<test::HttpResponse()> act;
    int rows;
    bool announced;
  };
  const auto chef = as("chef_cuisine");
  const auto kitchen = [&] {
    return client.request("POST", "/api/kitchen/orders/" + order + "/call-server", "", chef);
  };
  // The guest is heard at 0 s, silenced at 0 s and 9 s, and heard again at 10 s: a silenced press
  // does not restart the wait. Two kitchen calls at the same instant add a row and an event each,
  // and the guest's press at 20 s still renews the first row, leaving three.
  const Step steps[] = {
      {"a first call", 0, [&] { return call(R"({"message":"De l'eau"})"); }, 1, true},
      {"again at once", 0, [&] { return call(R"({"message":"L'addition"})"); }, 1, false},
      {"again 9 s later", 9, [&] { return call("{}"); }, 1, false},
      {"again 10 s after the first", 1, [&] { return call(R"({"message":"Vite"})"); }, 1, true},
      {"the kitchen", 0, kitchen, 2, true},
      {"the kitchen again", 0, kitchen, 3, true},
      {"the guest 10 s later", 10, [&] { return call(R"({"message":"Toujours"})"); }, 3, true},
  };
  std::string first_id;
  std::string first_created;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    clock->advance(std::chrono::seconds(step.after_seconds));
    const auto r = step.act();
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM server_call_requests"), step.rows);
    const auto sent = events.take();
    ASSERT_EQ(sent.size(), step.announced ? 1u : 0u);
    // Runs in the first step only, which is announced, so sent[0] exists. The escalation time is
    // set by hand to find out at the end whether renewing a call leaves it alone.
    if (first_id.empty()) {
      first_id = sent[0]["data"]["id"];
      first_created = sent[0]["data"]["created_at"];
      test::run_sql(state(), "UPDATE server_call_requests SET escalated_at = '2026-06-15T10:05:00Z'");
    }
    // Only the kitchen's events name an order, which tells the two kinds of call apart. A guest's
    // event must show the first call's id and creation time.
    if (step.announced && sent[0]["data"].contains("order_id")) {
      EXPECT_NE(sent[0]["data"]["id"], first_id);
    } else if (step.announced) {
      EXPECT_EQ(sent[0]["data"]["id"], first_id);
      EXPECT_EQ(sent[0]["data"]["created_at"], first_created);
    }
  }
  // Renewal replaces the reason with the latest message but keeps the creation and escalation
  // times.
  EXPECT_EQ(sql_text("SELECT reason || ' ' || created_at || ' ' || escalated_at || ' ' || origin "
                     "FROM server_call_requests WHERE id = ?",
                     first_id),
            "Toujours " + first_created + " 2026-06-15T10:05:00Z client");
  EXPECT_EQ(test::sql_column(state(), "SELECT origin FROM server_call_requests ORDER BY origin"),
            (std::vector<std::string>{"client", "cuisine", "cuisine"}));
  // Once a staff member has seen it, the next call is a new one.
  ASSERT_EQ(mark(first_id, "vu", "serveur").status, 200u);
  // Drops the event of the status change, so that the count below is of the guest's call alone.
  events.take();
  ASSERT_EQ(call(R"({"message":"Encore"})").status, 200u);
  EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM server_call_requests WHERE origin = 'client'"), 2);
  EXPECT_EQ(events.take().size(), 1u);
  // The list is newest first, so index 0 is the call just made.
  const auto listed_call = client.get("/api/server-calls", as("serveur")).json()[0];
  EXPECT_EQ(listed_call.size(), 8u);
}

TEST_F(ServerCalls, GuestCallsPressedTogetherLeaveOneCall) {
  constexpr std::size_t kPhones = 8;
  std::vector<unsigned> statuses(kPhones);
  // Each caller writes its own slot of a vector sized beforehand, so no lock is needed, and asks
  // the server for its own client instead of sharing the fixture's.
  test::start_together(kPhones, [&](std::size_t i) {
    statuses[i] = server.client()
                      .send_json("POST", "/api/server/call", R"({"message":"Eau"})"s, {{"x-guest-token", "guest-1"}})
                      .status;
  });
  // The losers of the race are not refused: all eight get 200. As the clock stands still, the
  // renewals fall within ten seconds and just one event goes out.
  EXPECT_EQ(statuses, std::vector<unsigned>(kPhones, 200u));
  EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM server_call_requests"), 1);
  EXPECT_EQ(events.take().size(), 1u);
}

TEST_F(ServerCalls, AGuestsMessageHoldsAtMost280CodePoints) {
  std::string accented;
  // The letter takes two bytes in UTF-8, so the text has 280 code points but 560 bytes; a limit
  // counted in bytes would refuse it.
  for (int i = 0; i < 280; ++i) accented += "\xc3\xa9";
  const auto staff = as("serveur")[0];
  struct Case {
    const char* situation;
    std::string message;
    test::HeaderList headers;
    unsigned status;
    const char* body;
  };
  // The last two cases are too long as well but get the answer for a wrong caller, so the caller
  // is checked before the length.
  const Case cases[] = {
      {"280 accented letters", accented, {{"x-guest-token", "guest-1"}}, 200, R"({"ok":true})"},
      {"281 accented letters",
       accented + "\xc3\xa9",
       {{"x-guest-token", "guest-1"}},
       400,
       R"({"error":"message trop long"})"},
      {"281 letters", std::string(281, 'a'), {{"x-guest-token", "guest-1"}}, 400, R"({"error":"message trop long"})"},
      {"a long message from staff", std::string(281, 'a'), {staff}, 400, R"({"error":"reserve aux clients"})"},
      {"a long message without a token", std::string(281, 'a'), {}, 401, R"({"error":"non autorise"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.situation);
    const auto r = call(json{{"message", c.message}}.dump(), c.headers);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
  }
  // SQLite's length() counts characters, not bytes, and only the first case stored a row.
  EXPECT_EQ(sql_text("SELECT length(reason) FROM server_call_requests"), "280");
}

}  // namespace
}  // namespace zel
