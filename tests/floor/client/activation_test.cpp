/*
 * Drives a guest's activation of a pending table service over HTTP and checks what it leaves
 * behind: the reply, the service row, the published event and the activity log. pending() stores a
 * table with a service in a chosen guard state, activate() posts a code for the table's QR token,
 * and guard() reads the row back as one line of text. Refusals are checked by status or reply.
 */
#include <gtest/gtest.h>

#include "db/statement.hpp"

#include "support/floor_fixture.hpp"

namespace zel {
namespace {

using nlohmann::json;
using namespace std::string_literals;

class ClientActivation : public test::FloorTest {
 public:
  // A pending service of a new table, with its guard as given.
  test::TableRef pending(const char* code, std::int64_t attempts = 0, const char* locked_until = nullptr,
                         const char* mode = "code_required") {
    auto table = test::add_table(state(), zone, std::to_string(++tables_));
    auto connection = state().pool->acquire();
    // A null pointer has to become an empty optional here, since building a std::string from it is
    // undefined.
    db::exec(connection.db(),
             "INSERT INTO table_services (id, table_id, status, attach_mode, join_code, join_attempts, "
             "join_locked_until, created_at) VALUES (?, ?, 'pending', ?, ?, ?, ?, '2026-06-15T09:00:00Z')",
             table.id + "-s", table.id, mode, code ? std::make_optional<std::string>(code) : std::nullopt, attempts,
             locked_until ? std::make_optional<std::string>(locked_until) : std::nullopt);
    return table;
  }
  test::HttpResponse activate(const std::string& qr_token, const std::string& code) {
    return client.send_json("POST", "/api/client/table/" + qr_token + "/service/activate", json{{"code", code}});
  }
  // Gives "status attempts lock activated_at". In SQL, joining NULL with || makes the whole result
  // NULL, so the two columns that may be empty are replaced by a dash.
  std::string guard(const test::TableRef& table) {
    return sql_text(
        "SELECT status || ' ' || join_attempts || ' ' || COALESCE(join_locked_until, '-') || ' ' || "
        "COALESCE(activated_at, '-') FROM table_services WHERE table_id = ?",
        table.id);
  }

  std::string zone = test::add_zone(state(), "Salle");

 private:
  int tables_ = 0;
};

TEST_F(ClientActivation, TheRightCodeActivatesThePendingService) {
  // The lock of 09:00 ended an hour before the clock's 10:00, so the code is accepted. Success
  // sets the 3 attempts back to 0, clears the lock and stamps the activation with the clock's
  // time.
  const auto table = pending("0042", 3, "2026-06-15T09:00:00Z", "temporary_qr");
  const auto r = activate(table.qr_token, "0042");
  EXPECT_EQ(r.body, R"({"ok":true})");
  EXPECT_EQ(guard(table), "active 0 - 2026-06-15T10:00:00+00:00");
  EXPECT_EQ(events.take(), (std::vector<json>{{{"event", "table_service.updated"},
                                               {"table_id", table.id},
                                               {"data", {{"status", "active"}, {"table_id", table.id}}}}}));
  EXPECT_EQ(test::sql_column(state(),
                             "SELECT action || ' ' || module || ' ' || COALESCE(user_id, '-') || ' ' || detail "
                             "FROM activity_log"),
            std::vector<std::string>{"table_service.activated_by_guest tables - 1"});
  const auto again = activate(table.qr_token, "0042");
  EXPECT_EQ(again.status, 400u);
  EXPECT_EQ(again.body, R"({"error":"aucun service en attente pour cette table"})");
  EXPECT_TRUE(events.take().empty());
}

TEST_F(ClientActivation, OnlyAPendingServiceOfAKnownTable) {
  const auto table = test::add_table(state(), zone, "1");
  const auto refused = [&](const std::string& qr_token) { return activate(qr_token, "0042"); };
  EXPECT_EQ(refused(table.qr_token).body, R"({"error":"aucun service en attente pour cette table"})");
  for (const char* status : {"active", "closed"}) {
    // Both rounds insert the id 's', so the previous row has to go first. The stored code equals
    // the typed one, which leaves the status as the reason for the refusal.
    test::run_sql(state(), "DELETE FROM table_services");
    test::run_sql(state(),
                  "INSERT INTO table_services (id, table_id, status, attach_mode, join_code, created_at) "
                  "VALUES ('s', ?, ?, 'code_required', '0042', 'x')",
                  table.id, status);
    const auto r = refused(table.qr_token);
    EXPECT_EQ(r.status, 400u) << status;
    EXPECT_EQ(r.body, R"({"error":"aucun service en attente pour cette table"})");
  }
  const auto disabled = pending("0042");
  // The QR flag plays no part in activation: with qr_active at 0 the right code still gets 200.
  test::run_sql(state(), "UPDATE restaurant_tables SET qr_active = 0 WHERE id = ?", disabled.id);
  EXPECT_EQ(activate(disabled.qr_token, "0042").status, 200u);
  EXPECT_EQ(activate(disabled.qr_token, "0042").body, R"({"error":"aucun service en attente pour cette table"})");

  const auto unknown = refused(table.qr_token + "x");
  EXPECT_EQ(unknown.status, 404u);
  EXPECT_EQ(unknown.body, R"({"error":"table introuvable"})");
  EXPECT_EQ(refused("%20" + table.qr_token).status, 404u);
  // The table's one service is closed by now, so a well-formed code would get 400. The 422 shows
  // that the body is checked before that.
  for (const auto& body : {"{}"s, R"({"code":42})"s, R"({"code":null})"s}) {
    EXPECT_EQ(client.send_json("POST", "/api/client/table/" + table.qr_token + "/service/activate", body).status, 422u)
        << body;
  }
  // The one row comes from the activation of the disabled table; the refused attempts add none.
  EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM activity_log"), 1);
}

}  // namespace
}  // namespace zel
