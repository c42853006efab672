/*
 * Joins a table's live session by posting its code, and checks what a success, a dead session or a
 * malformed body does to the stored row. The fixture writes sessions straight into the database in
 * a chosen state, each on a new table; a test posts a code and then reads the answer, the guard
 * columns and the activity log. A success returns the same page as a scan, but is not held back by
 * switched-off QR ordering.
 */
#include <gtest/gtest.h>

#include "db/statement.hpp"
#include "support/floor_fixture.hpp"

namespace zel {
namespace {

using nlohmann::json;
using namespace std::string_literals;

class ClientResume : public test::FloorTest {
 public:
  // A new table whose live session has this guard.
  test::TableRef with_session(const char* code, std::int64_t attempts = 0, const char* locked_until = nullptr,
                              const char* expires_at = "2026-06-15T16:00:00Z", const char* status = "active") {
    // Tables are numbered from 1 in the order they are made; the first test relies on that when it
    // expects table number "1".
    auto table = test::add_table(state(), zone, std::to_string(++tables_));
    auto connection = state().pool->acquire();
    // The session's id and token are built from the table's id, so sessions stay distinct and a
    // test can work out the token to expect.
    db::exec(connection.db(),
             "INSERT INTO table_sessions (id, table_id, guest_token, status, created_at, expires_at, resume_code, "
             "resume_attempts, resume_locked_until) VALUES (?, ?, ?, ?, '2026-06-15T09:00:00Z', ?, ?, ?, ?)",
             table.id + "-s", table.id, "token-" + table.id, status, expires_at,
             code ? std::make_optional<std::string>(code) : std::nullopt, attempts,
             locked_until ? std::make_optional<std::string>(locked_until) : std::nullopt);
    return table;
  }
  test::HttpResponse resume(const std::string& qr_token, const std::string& code) {
    return client.send_json("POST", "/api/client/table/" + qr_token + "/resume", json{{"code", code}});
  }
  // Reads as attempts, lock and expiry, with '-' for no lock: an untouched session gives "0 -
  // 2026-06-15T16:00:00Z".
  std::string guard(const test::TableRef& table) {
    return sql_text(
        "SELECT resume_attempts || ' ' || COALESCE(resume_locked_until, '-') || ' ' || "
        "expires_at FROM table_sessions WHERE table_id = ?",
        table.id);
  }

  std::string zone = test::add_zone(state(), "Salle");

 private:
  int tables_ = 0;
};

TEST_F(ClientResume, TheRightCodeHandsOutTheSessionAsItIs) {
  // Starts with two attempts already counted, so that the 0 checked below shows that success
  // resets them.
  const auto table = with_session("012345", 2);
  // Blanks around the code are ignored, while its leading zero counts.
  const auto r = resume(table.qr_token, " 012345 ");
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto page = r.json();
  EXPECT_EQ(page["guest_token"], "token-" + table.id);
  EXPECT_EQ(page["session_code"], "012345");
  EXPECT_EQ(page["table_number"], "1");
  // Joining does not extend the session: the expiry is the one planted.
  EXPECT_EQ(guard(table), "0 - 2026-06-15T16:00:00Z");
  EXPECT_EQ(test::sql_column(state(),
                             "SELECT action || ' ' || module || ' ' || COALESCE(user_id, '-') || ' ' || detail "
                             "FROM activity_log"),
            std::vector<std::string>{"client.session_resumed client - 1"});
  EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM table_sessions"), 1);
  EXPECT_TRUE(events.take().empty());
}

TEST_F(ClientResume, OnlyALiveSessionCanBeJoined) {
  struct Case {
    const char* situation;
    const char* expires_at;
    const char* status;
  };
  // The clock stands at 10:00:00Z. The second case has half a second left and is refused all the
  // same, whereas a page scan reuses a session with a microsecond left.
  const Case cases[] = {
      {"an active session past its expiry", "2026-06-15T09:59:59Z", "active"},
      {"an active session expiring this second", "2026-06-15T10:00:00.500+00:00", "active"},
      {"a closed session", "2026-06-15T16:00:00Z", "closed"},
      {"an expired session", "2026-06-15T16:00:00Z", "expired"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.situation);
    const auto table = with_session("012345", 0, nullptr, c.expires_at, c.status);
    const auto r = resume(table.qr_token, "012345");
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.body, R"({"error":"aucun service actif pour cette table"})");
    // A wrong code gets the same answer and the counter stays at 0, so liveness is settled before
    // attempts are counted.
    EXPECT_EQ(resume(table.qr_token, "1").status, 400u);
    EXPECT_EQ(guard(table).substr(0, 4), "0 - ");
  }
  const auto without = test::add_table(state(), zone, "vide");
  EXPECT_EQ(resume(without.qr_token, "012345").body, R"({"error":"aucun service actif pour cette table"})");
  const auto unknown = resume("inconnu", "012345");
  EXPECT_EQ(unknown.status, 404u);
  EXPECT_EQ(unknown.body, R"({"error":"table introuvable"})");
  // The table is unknown as well, yet the answer is 422 and not 404: the body is checked before
  // the table is looked up. A missing, numeric, null or repeated code is refused.
  for (const auto& body : {"{}"s, R"({"code":12345})"s, R"({"code":null})"s, R"({"code":"1","code":"2"})"s}) {
    EXPECT_EQ(client.send_json("POST", "/api/client/table/inconnu/resume", body).status, 422u) << body;
  }
  EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM activity_log"), 0);
}

TEST_F(ClientResume, ASwitchedOffCodeStillLetsGuestsRejoin) {
  const auto table = with_session("012345");
  test::run_sql(state(), "UPDATE restaurant_tables SET qr_active = 0");
  test::store_settings(state(), R"({"order_channels":{"qr":false},"restaurant":{"name":"Chez Vola"}})");
  test::add_order(state(), table.id, "sent", "2026-06-15T09:10:00Z");
  const auto newest = test::add_order(state(), table.id, "ready", "2026-06-15T09:20:00Z");
  // The extra "device" field is accepted and ignored.
  const auto r =
      client.send_json("POST", "/api/client/table/" + table.qr_token + "/resume", R"({"code":"012345","device":"x"})"s);
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto page = nlohmann::ordered_json::parse(r.body);
  EXPECT_EQ(page["restaurant_name"], "Chez Vola");
  EXPECT_EQ(page["zone_name"], "Salle");
  EXPECT_EQ(page["current_order"]["id"], newest);
  // As many fields as a scanned page has; the menu is an empty array because this fixture seeds
  // none.
  EXPECT_EQ(page.size(), 7u);
  EXPECT_EQ(page["menu"], json::array());
}

}  // namespace
}  // namespace zel
