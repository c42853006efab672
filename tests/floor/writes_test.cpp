/*
 * Covers the writes to the floor: creating, updating and deleting tables, changing waiters and
 * renewing QR tokens, along with a table's order history. Most tests send a request, then read the
 * table back and compare it with the reply, the events and the activity log. Creating, deleting
 * and renewing a token announce nothing, while a successful update announces the complete row.
 * Rows that no route here creates, such as orders and guest sessions, are put straight into the
 * database.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <regex>

#include "support/floor_fixture.hpp"
#include "support/ws_client.hpp"

namespace zel {
namespace {

using nlohmann::json;
using namespace std::string_literals;

class TablesWrites : public test::FloorTest {
 public:
  // This and the two helpers below each sign in as a different manager role, so between them the
  // tests also show that all three are let in.
  test::HttpResponse create(const std::string& body) {
    return client.send_json("POST", "/api/tables", body, as("chef_service"));
  }
  test::HttpResponse update(const std::string& id, const std::string& body) {
    return client.send_json("PATCH", "/api/tables/" + id, body, as("gerant"));
  }
  test::HttpResponse remove(const std::string& id) {
    return client.request("DELETE", "/api/tables/" + id, "", as("admin"));
  }
  // The column name is joined into the statement because SQL parameters can stand for values only;
  // the id is bound.
  std::string column(const std::string& id, const std::string& name) {
    return sql_text("SELECT " + name + " FROM restaurant_tables WHERE id = ?", id);
  }
  // The rowid settles entries with the same time, which is usual while the clock stands still.
  std::vector<std::string> server_changes() {
    return test::sql_column(
        state(),
        "SELECT detail || ' by ' || user_id FROM activity_log WHERE action = 'table.server_changed' "
        "AND module = 'tables' ORDER BY created_at, rowid");
  }

  std::string zone = test::add_zone(state(), "Salle");
  test::TableRef table = test::add_table(state(), zone, "1");
};

TEST_F(TablesWrites, ANewTableIsFreeWithItsOwnQrToken) {
  // The body asks for an occupied table, but the status is ignored and the row comes out as
  // 'libre'. The number keeps its spaces.
  const auto r = create(R"({"zone_id":")" + zone + R"(","number":" 7 ","status":"occupee"})");
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto row = nlohmann::ordered_json::parse(r.body);
  EXPECT_EQ(row.size(), 18u);
  // The pattern of a version 4 UUID: the third group starts with 4 and the fourth with 8, 9, a or
  // b.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(row["qr_token"].get<std::string>(), uuid));
  EXPECT_NE(row["qr_token"], row["id"]);
  EXPECT_EQ(row["number"], " 7 ");
  EXPECT_EQ(row["seats"], 4);
  EXPECT_EQ(row["status"], "libre");
  EXPECT_EQ(row["qr_active"], 1);
  EXPECT_EQ(row["zone_name"], "Salle");
  for (const char* key : {"server_id", "server_name", "opened_at", "current_order_id", "current_order_total",
                          "service_status", "service_attach_mode", "service_join_code"}) {
    EXPECT_EQ(row[key], nullptr) << key;
  }
  // The same number in the same zone is accepted a second time, and seats are stored as given.
  EXPECT_EQ(create(R"({"zone_id":")" + zone + R"(","number":" 7 ","seats":-2})").json()["seats"], -2);

  // The zone is not looked up first: the insert breaks the foreign key, which comes back as a 500
  // with the database's text.
  const auto orphan = create(R"({"zone_id":"inconnue","number":"8"})");
  EXPECT_EQ(orphan.status, 500u);
  EXPECT_NE(orphan.body.find("FOREIGN KEY"), std::string::npos);
  // The zone 'z' does not exist either, but these bodies get 422 and not 500, since fields and
  // types are checked before the database is reached. Even 4.0 is not taken for a whole number.
  for (const auto& body : {R"({"zone_id":"z"})"s, R"({"number":"1"})"s, R"({"zone_id":"z","number":"1","seats":4.0})"s,
                           R"({"zone_id":"z","number":"1","seats":"4"})"s, R"({"zone_id":"z","number":null})"s}) {
    EXPECT_EQ(create(body).status, 422u) << body;
  }
  EXPECT_NE(create("{}").body.find("`zone_id`"), std::string::npos);
  // The fixture's own table and the two successful creations; the orphan left nothing.
  EXPECT_EQ(count("restaurant_tables"), 3);
  EXPECT_EQ(count("activity_log"), 0);
  EXPECT_TRUE(events.take().empty());
}

TEST_F(TablesWrites, AnUpdateChangesTheGivenFieldsAllOrNone) {
  const auto other_zone = test::add_zone(state(), "Terrasse", 1);
  // Gives the table a status and an opening time, to see what a change of status does to the
  // latter.
  test::run_sql(state(), "UPDATE restaurant_tables SET status = 'a_nettoyer', opened_at = '2026-06-15T08:00:00Z'");
  struct Case {
    std::string body;
    unsigned status;
    json expected;  // the board row afterwards
  };
  // The cases run in order on one table, each starting from what the last one left. Freeing the
  // table keeps opened_at. In the second and third, one bad value makes the whole update fail, so
  // seats stay at 4 and not 6. Null leaves a field as it is, and an empty object still succeeds.
  const Case cases[] = {
      {R"({"status":"libre"})", 200, {{"status", "libre"}, {"opened_at", "2026-06-15T08:00:00Z"}}},
      {R"({"status":"fermee","seats":6})", 500, {{"status", "libre"}, {"seats", 4}}},
      {R"({"seats":6,"zone_id":"inconnue"})", 500, {{"seats", 4}, {"zone_name", "Salle"}}},
      {R"({"seats":6,"number":" 12 ","qr_active":false,"zone_id":")" + other_zone + R"("})",
       200,
       {{"seats", 6}, {"number", " 12 "}, {"qr_active", 0}, {"zone_name", "Terrasse"}}},
      {R"({"qr_active":true,"status":null,"server_id":null})", 200, {{"qr_active", 1}, {"status", "libre"}}},
      {"{}", 200, {{"qr_active", 1}, {"seats", 6}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto r = update(table.id, c.body);
    EXPECT_EQ(r.status, c.status) << r.body;
    const auto row = client.get("/api/tables/" + table.id, as("serveur")).json();
    // Compares only the keys the case names; the others are covered by the comparisons with the
    // event and the reply.
    for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(row[key], value) << key;
    const auto sent = events.take();
    if (c.status != 200) {
      EXPECT_TRUE(sent.empty());
      // A failed update has no row in its reply and sends no event, so the checks below do not
      // apply.
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["event"], "table.updated");
    EXPECT_EQ(sent[0]["table_id"], table.id);
    // The event, the reply and a fresh read must be the same row.
    EXPECT_EQ(sent[0]["data"], row);
    EXPECT_EQ(r.json(), row);
  }
  EXPECT_TRUE(server_changes().empty());
  // The flag takes only true or false although it is stored as 1 or 0, and a key given twice is
  // refused instead of the last one winning.
  for (const auto& body : {R"({"qr_active":1})"s, R"({"seats":"6"})"s, R"({"status":"libre","status":"libre"})"s}) {
    EXPECT_EQ(update(table.id, body).status, 422u) << body;
  }
}

TEST_F(TablesWrites, AChangeOfWaiterIsLoggedOnce) {
  const auto u = test::add_staff(state(), {.name = "Hery", .role = "serveur"});
  const auto v = test::add_staff(state(), {.name = "Lova", .role = "livreur"});
  const auto gerant = user_of("gerant");
  const auto assign = [&](const std::string& who) { return update(table.id, R"({"server_id":")" + who + R"("})"); };
  EXPECT_EQ(assign(u).json()["server_name"], "Hery");
  // Naming the same waiter again succeeds and is announced, but adds no log entry.
  EXPECT_EQ(assign(u).status, 200u);
  // Null means no change here and does not take the waiter off the table.
  EXPECT_EQ(update(table.id, R"({"server_id":null})").json()["server_id"], u);
  EXPECT_EQ(assign(v).json()["server_name"], "Lova");
  // The failed assignment leaves v in place and is not logged.
  EXPECT_EQ(assign("inconnu").status, 500u);
  EXPECT_EQ(column(table.id, "server_id"), v);
  // Five updates make just two entries, as only real changes count. A table without a waiter is
  // written as 'aucun'.
  EXPECT_EQ(server_changes(),
            (std::vector<std::string>{"table " + table.id + " : aucun -> " + u + " by " + gerant,
                                      "table " + table.id + " : " + u + " -> " + v + " by " + gerant}));
  // One event for each of the four successful updates, the two without a change included.
  EXPECT_EQ(events.take_names().size(), 4u);
}

TEST_F(TablesWrites, AnUnknownTableIs500AndWritesNothing) {
  const auto u = test::add_staff(state(), {.name = "Hery", .role = "serveur"});
  const auto r = update("inconnue", R"({"server_id":")" + u + R"("})");
  EXPECT_EQ(r.status, 500u);
  EXPECT_EQ(r.json()["error"], "no rows returned by a query that expected to return at least one row");
  // Even with nothing to change the table has to exist, since the reply is its row.
  EXPECT_EQ(update("inconnue", "{}").status, 500u);
  EXPECT_TRUE(server_changes().empty());
  EXPECT_TRUE(events.take().empty());
}

// The board row names the service's join code and the QR token: staff see them, the table's
// guests never do, or they could open their own pending service.
TEST_F(TablesWrites, AnUpdateReachesTheTablesGuestsWithoutItsCodes) {
  // With no settings stored, an empty body opens a pending service in code_required mode, which
  // gives the row a join code to hide.
  ASSERT_EQ(client.send_json("POST", "/api/tables/" + table.id + "/open-service", "{}"s, as("serveur")).status, 200u);
  // The guest token comes from opening the table's QR link, as a guest's phone would do it.
  const std::string guest_token = client.get("/api/client/table/" + table.qr_token).json()["guest_token"];
  // Both sockets have to be open before the update, or they would miss its event.
  test::WsClient guest(server.port(), "/ws?guest=" + guest_token);
  // The first seven characters of the header are "Bearer ", which the query string does not want.
  test::WsClient staff(server.port(), "/ws?token=" + as("serveur")[0].second.substr(7));

  const auto reply = update(table.id, R"({"seats":6})");
  ASSERT_EQ(reply.status, 200u);
  const auto staff_frame = json::parse(staff.next().text);
  const auto guest_frame = json::parse(guest.next().text);
  EXPECT_EQ(staff_frame["event"], "table.updated");
  EXPECT_EQ(staff_frame["data"], reply.json());
  EXPECT_TRUE(std::regex_match(staff_frame["data"]["service_join_code"].get<std::string>(), std::regex("[0-9]{4}")));
  EXPECT_EQ(staff_frame["data"]["qr_token"], table.qr_token);
  // Removing exactly two keys from the staff's copy must give the guest's copy, so a third key
  // hidden from guests, or one changed for them, fails as well.
  auto without_codes = staff_frame;
  without_codes["data"].erase("service_join_code");
  without_codes["data"].erase("qr_token");
  EXPECT_EQ(guest_frame, without_codes);
}

TEST_F(TablesWrites, ATableWithAnOpenOrderStays) {
  // A draft already counts as an open order.
  const auto draft = test::add_order(state(), table.id, "draft", "2026-06-15T09:00:00Z");
  const auto refused = remove(table.id);
  EXPECT_EQ(refused.status, 400u);
  EXPECT_EQ(refused.body, R"({"error":"impossible de supprimer une table avec une commande active"})");

  // From here on the table has only a cancelled and a paid order, neither of which blocks the
  // deletion.
  test::run_sql(state(), "UPDATE orders SET status = 'cancelled'");
  const auto paid = test::add_order(state(), table.id, "paid", "2026-06-15T09:30:00Z");
  // One row in each of the three tables that depend on this one, so the deletion has to deal with
  // each of them.
  test::run_sql(
      state(),
      "INSERT INTO table_sessions (id, table_id, guest_token, created_at, expires_at) VALUES ('s', ?, 'g', 'x', 'x')",
      table.id);
  test::run_sql(state(),
                "INSERT INTO table_services (id, table_id, attach_mode, created_at) VALUES ('v', ?, 'automatic', 'x')",
                table.id);
  test::run_sql(state(), "INSERT INTO server_call_requests (id, table_id, created_at) VALUES ('c', ?, 'x')", table.id);
  EXPECT_EQ(remove(table.id).body, R"({"ok":true})");
  // Deleting a table that is already gone gives the same answer, so a repeated request does no
  // harm.
  EXPECT_EQ(remove(table.id).body, R"({"ok":true})");
  // Orders outlive their table with an empty table_id, so past sales stay on record, while
  // sessions, services and calls go with it.
  EXPECT_EQ(count("orders WHERE table_id IS NULL"), 2);
  for (const char* child : {"table_sessions", "table_services", "server_call_requests", "restaurant_tables"}) {
    EXPECT_EQ(count(child), 0) << child;
  }
  EXPECT_FALSE(draft.empty() || paid.empty());
  EXPECT_TRUE(events.take().empty());
}

TEST_F(TablesWrites, ANewQrTokenRetiresTheOldOnesAndSwitchesTheCodeOn) {
  // Switched off first, so that the 1 read below can only come from the renewal.
  test::run_sql(state(), "UPDATE restaurant_tables SET qr_active = 0");
  // The session runs until 15:00, well after the clock's 10:00, so it counts as active when the
  // new row is read.
  test::run_sql(state(),
                "INSERT INTO table_sessions (id, table_id, guest_token, created_at, expires_at) VALUES ('s', ?, 'g', "
                "'2026-06-15T09:00:00Z', '2026-06-15T15:00:00Z')",
                table.id);
  const auto regenerate = [&] {
    return client.send_json("POST", "/api/tables/" + table.id + "/regenerate-qr", "{}"s, as("chef_service"));
  };
  const auto first = regenerate();
  ASSERT_EQ(first.status, 200u);
  const auto second = regenerate().json();
  EXPECT_EQ(second["qr_active"], 1);
  EXPECT_EQ(second["has_active_guest_session"], 1);
  // A set drops duplicates, so three entries mean that the original token and both renewals all
  // differ.
  std::set<std::string> tokens{table.qr_token, first.json()["qr_token"], second["qr_token"]};
  EXPECT_EQ(tokens.size(), 3u);
  EXPECT_EQ(column(table.id, "qr_token"), second["qr_token"]);
  // Renewing the QR token does not end the stay of guests already seated.
  EXPECT_EQ(sql_text("SELECT status FROM table_sessions"), "active");

  const auto unknown = client.send_json("POST", "/api/tables/inconnue/regenerate-qr", "{}"s, as("admin"));
  EXPECT_EQ(unknown.status, 404u);
  EXPECT_EQ(unknown.body, R"({"error":"table introuvable"})");
  EXPECT_EQ(client.send_json("POST", "/api/tables/" + table.id + "/regenerate-qr", "{}"s, as("serveur")).status, 403u);
  EXPECT_EQ(client.send_json("POST", "/api/tables/" + table.id + "/regenerate-qr", "{}"s).status, 401u);
  EXPECT_TRUE(events.take().empty());
}

TEST_F(TablesWrites, TheHistoryHoldsTheFiftyNewestOrdersOfEveryStatus) {
  const char* statuses[] = {"paid", "cancelled", "draft", "served"};
  std::vector<std::string> newest_first;
  // Orders at 08:00 to 08:59 with the four statuses in turn, newest at the front. The fifty
  // expected are those of minutes 59 down to 10, whatever their status.
  for (int minute = 0; minute < 60; ++minute) {
    newest_first.insert(newest_first.begin(), test::add_order(state(), table.id, statuses[minute % 4],
                                                              fmt::format("2026-06-15T08:{:02}:00Z", minute)));
  }
  test::add_order(state(), "", "paid", "2026-06-15T09:30:00Z");
  const auto r = client.get("/api/tables/" + table.id + "/history", as("caissier"));
  ASSERT_EQ(r.status, 200u);
  const auto history = nlohmann::ordered_json::parse(r.body);
  std::vector<std::string> ids;
  for (const auto& order : history) ids.push_back(order["id"]);
  EXPECT_EQ(ids, std::vector<std::string>(newest_first.begin(), newest_first.begin() + 50));
  // Each order has 20 keys and ends with tax_amount; ordered_json is needed because plain json
  // would put the keys in alphabetical order.
  EXPECT_EQ(history[0].size(), 20u);
  EXPECT_EQ(history[0].back(), history[0]["tax_amount"]);
  // An unknown table has an empty history, not a 404.
  EXPECT_EQ(client.get("/api/tables/inconnue/history", as("serveur")).body, "[]");
  EXPECT_EQ(client.get("/api/tables/" + table.id + "/history").status, 401u);
}

TEST_F(TablesWrites, OnlyManagersChangeTheFloor) {
  // A valid body, so that the refusals can only come from the role or the missing token.
  const std::string create_body = R"({"zone_id":")" + zone + R"(","number":"2"})";
  for (const char* role : {"serveur", "caissier", "chef_cuisine", "livreur"}) {
    SCOPED_TRACE(role);
    EXPECT_EQ(client.send_json("POST", "/api/tables", create_body, as(role)).status, 403u);
    EXPECT_EQ(client.send_json("PATCH", "/api/tables/" + table.id, "{}"s, as(role)).status, 403u);
    EXPECT_EQ(client.request("DELETE", "/api/tables/" + table.id, "", as(role)).status, 403u);
  }
  EXPECT_EQ(client.send_json("POST", "/api/tables", create_body).status, 401u);
  EXPECT_EQ(client.send_json("PATCH", "/api/tables/" + table.id, "{}"s).status, 401u);
  EXPECT_EQ(client.request("DELETE", "/api/tables/" + table.id).status, 401u);
  // Still only the fixture's table: it was not deleted and none was added.
  EXPECT_EQ(count("restaurant_tables"), 1);
}

}  // namespace
}  // namespace zel
