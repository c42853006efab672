/*
 * Scans a table's QR code over HTTP against a test server and checks the page a guest gets back.
 * The fixture seeds one menu item and one table; each test then plants sessions, settings or
 * orders, scans, and compares the JSON answer with the rows left in table_sessions. Time comes
 * from the fixture's clock, which stands at 10:00:00Z on 2026-06-15 until a test advances it, so
 * expiries are exact figures. The last tests race first openings of a table, over HTTP and by
 * calling the session function directly, and expect a single session.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <barrier>
#include <regex>
#include <thread>

#include "db/statement.hpp"
#include "support/floor_fixture.hpp"
#include "support/together.hpp"
#include "tables/guest_session.hpp"

namespace zel {
namespace {

using nlohmann::json;

class ClientPage : public test::FloorTest {
 public:
  ClientPage() {
    test::run_sql(state(), "INSERT INTO menu_categories (id, name, sort_order, active) VALUES ('c', 'Plats', 0, 1)");
    test::run_sql(state(),
                  "INSERT INTO menu_items (id, category_id, name, price, created_at) "
                  "VALUES ('m', 'c', 'Romazava', 12000, 'x')");
  }
  test::HttpResponse scan(const std::string& qr_token) { return client.get("/api/client/table/" + qr_token); }
  // Plants an active session with a fixed id and token, so the caller empties table_sessions
  // before planting another. Its creation time of 04:00 lies before the clock's 10:00, which makes
  // it sort first in sessions(). A null resume_code is stored as SQL NULL.
  void session(const char* expires_at, const char* resume_code = "123456") {
    auto connection = state().pool->acquire();
    db::exec(connection.db(),
             "INSERT INTO table_sessions (id, table_id, guest_token, status, created_at, expires_at, resume_code) "
             "VALUES ('old', ?, 'old-token', 'active', '2026-06-15T04:00:00Z', ?, ?)",
             table.id, expires_at, resume_code ? std::make_optional<std::string>(resume_code) : std::nullopt);
  }
  // Gives one text line per session, oldest first. COALESCE is needed because joining NULL with ||
  // yields NULL, which would lose the whole line of a session without a code.
  std::vector<std::string> sessions() {
    return test::sql_column(state(),
                            "SELECT status || ' ' || guest_token || ' ' || COALESCE(resume_code, '-') || ' ' "
                            "|| created_at || ' ' || expires_at FROM table_sessions ORDER BY created_at");
  }

  // Must stay declared before table: members are initialised in declaration order, and table's
  // initialiser uses this id.
  std::string zone = test::add_zone(state(), "Terrasse");
  test::TableRef table = test::add_table(state(), zone, "12");
};

TEST_F(ClientPage, AFirstScanOpensASessionThatLaterScansShare) {
  const auto r = scan(table.qr_token);
  ASSERT_EQ(r.status, 200u) << r.body;
  // The ordered parser keeps the keys as they stand in the body, so the comparison below also pins
  // the order of the fields. Plain json would sort them.
  const auto page = nlohmann::ordered_json::parse(r.body);
  std::vector<std::string> keys;
  for (const auto& item : page.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"restaurant_name", "table_number", "zone_name", "guest_token",
                                            "session_code", "menu", "current_order"}));
  // The start-up stores the recovery code's hash, so a new installation has a document without a name.
  EXPECT_EQ(page["restaurant_name"], "Mirvo");
  EXPECT_EQ(page["table_number"], "12");
  EXPECT_EQ(page["zone_name"], "Terrasse");
  const std::string token = page["guest_token"];
  const std::string code = page["session_code"];
  EXPECT_TRUE(std::regex_match(code, std::regex("[0-9]{6}")));
  // Parsed again as plain json so that both sides have the same type; the page must carry the same
  // menu as the public endpoint.
  EXPECT_EQ(json::parse(r.body)["menu"], client.get("/api/menu").json());
  EXPECT_EQ(page["menu"][0]["items"][0]["name"], "Romazava");
  EXPECT_EQ(page["current_order"], nullptr);
  EXPECT_EQ(sessions(), std::vector<std::string>{"active " + token + " " + code +
                                                 " 2026-06-15T10:00:00+00:00 2026-06-15T16:00:00+00:00"});

  // The session runs six hours, from 10:00 to 16:00. This moves the clock to 15:59, one minute
  // before the end, where a scan must still join it.
  clock->advance(std::chrono::hours(5) + std::chrono::minutes(59));
  const auto again = scan(table.qr_token).json();
  EXPECT_EQ(again["guest_token"], token);
  EXPECT_EQ(again["session_code"], code);
  EXPECT_EQ(sessions().size(), 1u);
  // The token is a guest's credential from then on.
  EXPECT_EQ(client.send_json("POST", "/api/server/call", std::string("{}"), {{"x-guest-token", token}}).status, 200u);
  // Scanning leaves no trace beyond the session: no log line, no opened service. The one event
  // below comes from the server call, so the scans announced nothing.
  EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM activity_log"), 0);
  EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM table_services"), 0);
  EXPECT_EQ(events.take_names(), std::vector<std::string>{"server.called"});
}

TEST_F(ClientPage, TheNewestActiveSessionIsReusedUntilItsExpiry) {
  struct Case {
    const char* expires_at;
    const char* resume_code;
    bool reused;
  };
  // Expiries are compared as instants with the clock's 10:00:00Z. One microsecond later is still
  // live, exactly 10:00:00Z is over. Offsets count: 12:00:01+02:00 is 10:00:01Z and is reused,
  // 12:00:00+02:00 is 10:00:00Z and is not. A space or a lower-case t may separate date and time,
  // and text that is no date counts as expired.
  const Case cases[] = {
      {"2026-06-15T10:00:00.000001+00:00", "123456", true},
      {"2026-06-15 12:00:00Z", "123456", true},
      {"2026-06-15t12:00:01+02:00", "123456", true},
      {"2026-06-15t12:00:00+02:00", "123456", false},
      {"2026-06-15T10:00:00Z", "123456", false},
      {"2026-06-15T09:00:00Z", "123456", false},
      {"demain", "123456", false},
      {"2026-06-15T16:00:00Z", nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expires_at);
    // Without this, the session opened by the previous case would still be active on the same
    // table and would answer the scan.
    test::run_sql(state(), "DELETE FROM table_sessions");
    session(c.expires_at, c.resume_code);
    const auto page = scan(table.qr_token).json();
    const auto stored = sessions();
    if (c.reused) {
      EXPECT_EQ(page["guest_token"], "old-token");
      // A live session stored without a code is handed out with a null code; the scan does not
      // give it a new one.
      EXPECT_EQ(page["session_code"], c.resume_code ? json(c.resume_code) : json());
      EXPECT_EQ(stored.size(), 1u);
      continue;
    }
    // The stale row steps aside, or it would hand every later party the token of the last one.
    EXPECT_NE(page["guest_token"], "old-token");
    // Fatal, because stored[0] and stored[1] are read next.
    ASSERT_EQ(stored.size(), 2u);
    // The 04:00 row sorts before the new one from 10:00. Only its status has changed; token, code
    // and expiry stay as planted.
    EXPECT_EQ(stored[0], fmt::format("expired old-token 123456 2026-06-15T04:00:00Z {}", c.expires_at));
    EXPECT_EQ(stored[1].substr(0, 7), "active ");
    // A second scan must join the replacement session and not open a third.
    EXPECT_EQ(scan(table.qr_token).json()["guest_token"], page["guest_token"]);
    EXPECT_EQ(client.send_json("POST", "/api/server/call", std::string("{}"), {{"x-guest-token", "old-token"}}).status,
              401u);
  }
}

TEST_F(ClientPage, RefusalsComeInTheirOrder) {
  struct Case {
    const char* situation;
    const char* qr_active;
    const char* stored_settings;  // nullptr: no settings row
    unsigned status;
    const char* error;  // nullptr: the page
  };
  // The first case switches off both the table's code and the QR channel, and the table's message
  // wins, so that check comes first. For the channel only a JSON false refuses: the text "false",
  // 0, null, a missing section and a document that does not parse all let the scan through.
  const Case cases[] = {
      {"the table's code is off", "0", R"({"order_channels":{"qr":false}})", 410, "ce QR code a ete desactive"},
      {"QR ordering is off", "1", R"({"order_channels":{"qr":false}})", 410,
       "la commande par QR code est desactivee pour le moment"},
      {"a text false does not refuse", "1", R"({"order_channels":{"qr":"false"}})", 200, nullptr},
      {"a zero does not refuse", "1", R"({"order_channels":{"qr":0}})", 200, nullptr},
      {"a null does not refuse", "1", R"({"order_channels":{"qr":null}})", 200, nullptr},
      {"no channel section", "1", R"({"restaurant":{}})", 200, nullptr},
      {"an unreadable document", "1", "{order_channels", 200, nullptr},
      {"another qr_active value passes", "2", R"({"order_channels":{"qr":true}})", 200, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.situation);
    test::run_sql(state(), "DELETE FROM app_settings");
    if (c.stored_settings) test::store_settings(state(), c.stored_settings);
    test::run_sql(state(), std::string("UPDATE restaurant_tables SET qr_active = ") + c.qr_active);
    const auto r = scan(table.qr_token);
    EXPECT_EQ(r.status, c.status);
    if (c.error) {
      EXPECT_EQ(r.body, json({{"error", c.error}}).dump());
    }
  }
  // The cases answered with 200 left a session behind. It is cleared so that the last check of
  // this test can show that failed scans store none.
  test::run_sql(state(), "DELETE FROM table_sessions");
  const auto unknown = scan("inconnu");
  EXPECT_EQ(unknown.status, 404u);
  EXPECT_EQ(unknown.body, R"({"error":"table introuvable"})");

  // The table still refers to its zone, so the delete needs foreign keys off. SQLite keeps that
  // switch per connection, which is why the three statements go together.
  test::run_sql(state(), "PRAGMA foreign_keys = OFF; DELETE FROM table_zones; PRAGMA foreign_keys = ON");
  const auto lost = scan(table.qr_token);
  EXPECT_EQ(lost.status, 500u);
  EXPECT_EQ(lost.json()["error"], "no rows returned by a query that expected to return at least one row");
  EXPECT_TRUE(sessions().empty());
}

TEST_F(ClientPage, TheRestaurantNameIsReadAsStored) {
  struct Case {
    const char* stored;  // nullptr: no settings row
    const char* name;
  };
  // There are two fallbacks. With no row, or text that is not JSON, the name is "Restaurant
  // Selvanto". A document that parses but holds no text name, even an array or a number as the
  // name, gives "Mirvo". A stored empty name is kept as it is.
  const Case cases[] = {
      {nullptr, "Restaurant Selvanto"},
      {"pas du json", "Restaurant Selvanto"},
      {R"({"restaurant":{"name":"Chez Vola"}})", "Chez Vola"},
      {R"({"restaurant":{"name":""}})", ""},
      {R"({"restaurant":{"phone":"034"}})", "Mirvo"},
      {R"({"restaurant":{"name":7}})", "Mirvo"},
      {R"({"order_channels":{"qr":true}})", "Mirvo"},
      {"[1]", "Mirvo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "no settings");
    test::run_sql(state(), "DELETE FROM app_settings");
    if (c.stored) test::store_settings(state(), c.stored);
    EXPECT_EQ(scan(table.qr_token).json()["restaurant_name"], c.name);
  }
}

TEST_F(ClientPage, TheCurrentOrderIsTheNewestOpenOne) {
  EXPECT_EQ(scan(table.qr_token).json()["current_order"], nullptr);
  // The paid and cancelled orders are later than both open orders added below, so choosing by time
  // alone would return the wrong one.
  test::add_order(state(), table.id, "paid", "2026-06-15T09:50:00Z");
  test::add_order(state(), table.id, "cancelled", "2026-06-15T09:55:00Z");
  test::add_order(state(), "", "draft", "2026-06-15T09:58:00Z");
  EXPECT_EQ(scan(table.qr_token).json()["current_order"], nullptr);
  test::add_order(state(), table.id, "served", "2026-06-15T09:00:00Z");
  const auto newest = test::add_order(state(), table.id, "draft", "2026-06-15T09:30:00Z", 24000);
  // Gives the order a line, so that the missing "items" key checked at the end means the page
  // leaves lines out, not that there were none.
  test::run_sql(state(),
                "INSERT INTO order_items (id, order_id, name_snapshot, price_snapshot, created_at) VALUES "
                "('i', ?, 'Romazava', 12000, 'x')",
                newest);
  const auto page = nlohmann::ordered_json::parse(scan(table.qr_token).body);
  const auto history =
      nlohmann::ordered_json::parse(client.get("/api/tables/" + table.id + "/history", as("serveur")).body);
  ASSERT_EQ(history.size(), 4u);
  // The table's history runs newest first: cancelled 09:55, paid 09:50, draft 09:30, served 09:00.
  // Index 2 is therefore the draft, and the page must show it with the same fields in the same
  // order.
  EXPECT_EQ(page["current_order"], history[2]);
  EXPECT_EQ(page["current_order"]["id"], newest);
  EXPECT_FALSE(page["current_order"].contains("items"));
}

// Parallel first scans of one table all join the one session that won its insert.
TEST_F(ClientPage, ParallelFirstScansShareOneSession) {
  constexpr int kScans = 8;
  std::vector<std::string> tokens(kScans);
  test::start_together(kScans, [&](std::size_t i) {
    const auto r = server.client().get("/api/client/table/" + table.qr_token);
    // Each thread writes its own element, so no lock is needed. A failed scan stores its body
    // instead of a token, which then shows up as an extra distinct value below.
    tokens[i] = r.status == 200 ? r.json()["guest_token"].get<std::string>() : r.body;
  });
  EXPECT_EQ(std::set<std::string>(tokens.begin(), tokens.end()).size(), 1u) << tokens[0];
  EXPECT_EQ(sessions().size(), 1u);
}

// Openings that start together mostly meet the one-active-session index, and take the winner's.
TEST_F(ClientPage, RacingOpeningsTakeTheWinnersSession) {
  constexpr std::size_t kOpenings = 16;
  for (int round = 0; round < 5; ++round) {
    // Each round needs a table without a session, since only the first opening can race.
    const auto fresh = test::add_table(state(), zone, "r" + std::to_string(round));
    std::barrier start(kOpenings);
    std::vector<std::string> tokens(kOpenings);
    std::vector<std::thread> openings;
    for (std::size_t i = 0; i < kOpenings; ++i) {
      openings.emplace_back([&, i] {
        // Holds each thread until all 16 have arrived. The function is then called without HTTP in
        // between, which brings the inserts close together.
        start.arrive_and_wait();
        tokens[i] = tables::open_guest_session(*state().pool, *clock, fresh.id).guest_token;
      });
    }
    // The tokens may be read only after the threads that write them have been joined.
    for (auto& opening : openings) opening.join();
    EXPECT_EQ(std::set<std::string>(tokens.begin(), tokens.end()).size(), 1u);
    EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM table_sessions WHERE table_id = ?", fresh.id), 1);
  }
}

}  // namespace
}  // namespace zel
