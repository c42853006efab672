/*
 * Checks what staff see when they read the floor, as the list at /api/tables and as one row at
 * /api/tables/:id. Helpers write rows straight into the database, then HTTP reads under a staff
 * role show how reservations, guest sessions, services, orders and a waiter are folded into one
 * row per table. The main test arranges its situations first, one table for each, and then reads
 * the list once, so data that leaked from one table to another would show. The others cover list
 * order, refused credentials, an unknown id and an empty floor.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <optional>

#include "support/floor_fixture.hpp"
#include "support/local_zone.hpp"

namespace zel {
namespace {

using nlohmann::json;
using test::TableRef;

// Local time is Paris, two hours ahead of UTC in June: the clock's 10:00Z is 12:00 there.
class TablesBoard : public test::FloorTest {
 public:
  template <class... Args>
  void sql(const std::string& text, const Args&... args) {
    test::run_sql(state(), text, args...);
  }
  // Date and time are local wall-clock text without a zone. The values are pasted between quotes,
  // so none may hold an apostrophe. The id is 16 random bytes as hex, which lets one table take
  // several reservations.
  void reservation(const TableRef& table, const char* date, const char* time, const char* status) {
    sql(fmt::format(
        "INSERT INTO reservations (id, client_name, reservation_date, reservation_time, table_id, status, created_at, "
        "updated_at) VALUES (lower(hex(randomblob(16))), 'Rabe', '{}', '{}', '{}', '{}', 'x', 'x')",
        date, time, table.id, status));
  }
  void session(const TableRef& table, const char* status, const char* expires_at) {
    sql(fmt::format(
        "INSERT INTO table_sessions (id, table_id, guest_token, status, created_at, expires_at) "
        "VALUES (lower(hex(randomblob(16))), '{}', lower(hex(randomblob(16))), '{}', '2026-06-15T09:00:00Z', '{}')",
        table.id, status, expires_at));
  }
  // A null code must become the bare word NULL; in quotes it would be stored as text and the row
  // would show a join code.
  void service(const TableRef& table, const char* status, const char* mode, const char* code) {
    sql(
        fmt::format("INSERT INTO table_services (id, table_id, status, attach_mode, join_code, created_at) "
                    "VALUES (lower(hex(randomblob(16))), '{}', '{}', '{}', {}, '2026-06-15T09:00:00Z')",
                    table.id, status, mode, code ? fmt::format("'{}'", code) : "NULL"));
  }

  test::LocalZone paris{"Europe/Paris"};
  std::string zone = test::add_zone(state(), "Salle");
};

TEST_F(TablesBoard, EachRowGathersItsTablesSituation) {
  struct Case {
    const char* situation;
    std::function<void(TablesBoard&, const TableRef&)> arrange;
    json expected;  // the members that the situation decides
  };
  // These ids exist only once arrange has run, so they can't stand among the expected members. Two
  // lambdas fill them through reference captures, and the checks after the loop read them.
  std::string newest_order;
  std::string waiter;
  const Case cases[] = {
      {"a new table",
       [](auto&, auto&) {},
       {{"status", "libre"},
        {"seats", 4},
        {"server_id", nullptr},
        {"server_name", nullptr},
        {"opened_at", nullptr},
        {"current_order_id", nullptr},
        {"current_order_total", nullptr},
        {"qr_active", 1},
        {"has_upcoming_reservation", 0},
        {"has_active_guest_session", 0},
        {"service_status", nullptr},
        {"service_attach_mode", nullptr},
        {"service_join_code", nullptr}}},
      {"reservations due now, in 10 and in exactly 30 minutes, local time",
       [](auto& t, auto& table) {
         // The clock stands at 12:00 local time and both ends of the window count: 12:00 is 0
         // minutes ahead, 12:30 is 30. The member holds a count, so three matching rows give 3,
         // not 1.
         t.reservation(table, "2026-06-15", "12:00", "en_attente");
         t.reservation(table, "2026-06-15", "12:10", "confirmee");
         t.reservation(table, "2026-06-15", "12:30", "arrivee");
       },
       {{"has_upcoming_reservation", 3}}},
      {"reservations in 31 minutes, a minute ago, at 12:10 UTC, or already seated",
       [](auto& t, auto& table) {
         // 12:31 is one minute too far and 11:59 one minute past. 10:10 would be ten minutes ahead
         // if it were compared with 10:00 UTC. The last two lie inside the window but have a
         // status that doesn't count.
         t.reservation(table, "2026-06-15", "12:31", "confirmee");
         t.reservation(table, "2026-06-15", "11:59", "confirmee");
         t.reservation(table, "2026-06-15", "10:10", "confirmee");
         t.reservation(table, "2026-06-15", "12:10", "assise");
         t.reservation(table, "2026-06-15", "12:10", "annulee");
       },
       {{"has_upcoming_reservation", 0}}},
      {"a live guest session",
       [](auto& t, auto& table) { t.session(table, "active", "2026-06-15T16:00:00Z"); },
       {{"has_active_guest_session", 1}}},
      {"sessions expired a minute ago, expiring this second, or closed",
       [](auto& t, auto& table) {
         // At 10:00Z the first row is active but past its expiry, while the other two expire at
         // 16:00 and drop out by status. An active status and a future expiry are both needed.
         t.session(table, "active", "2026-06-15T09:59:00Z");
         t.session(table, "closed", "2026-06-15T16:00:00Z");
         t.session(table, "expired", "2026-06-15T16:00:00+00:00");
       },
       {{"has_active_guest_session", 0}}},
      {"a pending service awaiting approval",
       [](auto& t, auto& table) { t.service(table, "pending", "staff_approval", nullptr); },
       {{"service_status", "pending"}, {"service_attach_mode", "staff_approval"}, {"service_join_code", nullptr}}},
      {"an active service with its join code",
       [](auto& t, auto& table) {
         // Both services get the same created_at from the helper, so the status has to pick the
         // active one.
         t.service(table, "closed", "automatic", nullptr);
         t.service(table, "active", "code_required", "0042");
       },
       {{"service_status", "active"}, {"service_attach_mode", "code_required"}, {"service_join_code", "0042"}}},
      {"closed services only",
       [](auto& t, auto& table) {
         t.service(table, "closed", "code_required", "1234");
         t.service(table, "closed", "automatic", nullptr);
       },
       {{"service_status", nullptr}, {"service_attach_mode", nullptr}, {"service_join_code", nullptr}}},
      {"paid and cancelled orders only",
       [](auto& t, auto& table) {
         test::add_order(t.state(), table.id, "paid", "2026-06-15T09:00:00Z", 12);
         test::add_order(t.state(), table.id, "cancelled", "2026-06-15T09:30:00Z", 8);
       },
       {{"current_order_id", nullptr}, {"current_order_total", nullptr}}},
      {"several open orders: the newest, a draft, is current",
       [&newest_order](auto& t, auto& table) {
         // Inserted out of time order. The paid order of 09:50 is the latest but isn't open; among
         // 09:00, 09:40 and 09:20 the draft of 09:40 wins, so the total is 12.5. Taking the last
         // open order inserted would give 18.
         test::add_order(t.state(), table.id, "served", "2026-06-15T09:00:00Z", 30);
         newest_order = test::add_order(t.state(), table.id, "draft", "2026-06-15T09:40:00Z", 12.5);
         test::add_order(t.state(), table.id, "sent", "2026-06-15T09:20:00Z", 18);
         test::add_order(t.state(), table.id, "paid", "2026-06-15T09:50:00Z", 40);
       },
       {{"current_order_total", 12.5}}},
      {"a waiter",
       [&waiter](auto& t, auto& table) {
         waiter = test::add_staff(t.state(), {.name = "Hery", .role = "serveur"});
         t.sql(
             "UPDATE restaurant_tables SET server_id = ?, status = 'occupee', qr_active = 0, "
             "opened_at = '2026-06-15T09:00:00Z' WHERE id = ?",
             waiter, table.id);
       },
       {{"server_name", "Hery"}, {"status", "occupee"}, {"qr_active", 0}, {"opened_at", "2026-06-15T09:00:00Z"}}},
  };
  std::vector<TableRef> tables;
  for (const auto& c : cases) {
    // The situation doubles as the table's number, which keeps the numbers distinct within the
    // zone.
    tables.push_back(test::add_table(state(), zone, c.situation));
    c.arrange(*this, tables.back());
  }

  const auto board = client.get("/api/tables", as("caissier"));
  ASSERT_EQ(board.status, 200u) << board.body;
  ASSERT_EQ(board.json().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].situation);
    const auto one = client.get("/api/tables/" + tables[i].id, as("livreur"));
    ASSERT_EQ(one.status, 200u);
    // ordered_json keeps the members as they arrived; plain json would sort them by key, and the
    // checks on the first and last member would mean nothing.
    const auto row = nlohmann::ordered_json::parse(one.body);
    EXPECT_EQ(row.size(), 18u);
    EXPECT_EQ(row.begin().key(), "id");
    EXPECT_EQ(row.back(), row["service_join_code"]);
    EXPECT_EQ(row["id"], tables[i].id);
    EXPECT_EQ(row["qr_token"], tables[i].qr_token);
    EXPECT_EQ(row["zone_name"], "Salle");
    for (const auto& [key, value] : cases[i].expected.items()) EXPECT_EQ(row[key], value) << key;
    // The list holds the same row.
    bool listed = false;
    for (const auto& listed_row : board.json()) listed = listed || listed_row == json::parse(one.body);
    EXPECT_TRUE(listed);
  }
  // Indexes 9 and 10 are the open orders and the waiter, the last two cases. A case inserted
  // before them shifts both.
  EXPECT_EQ(json::parse(client.get("/api/tables/" + tables[9].id, as("admin")).body)["current_order_id"], newest_order);
  EXPECT_EQ(json::parse(client.get("/api/tables/" + tables[10].id, as("admin")).body)["server_id"], waiter);
  EXPECT_TRUE(events.take().empty());
}

TEST_F(TablesBoard, ZonesComeBySortOrderAndNumbersAsText) {
  const auto terrace = test::add_zone(state(), "Terrasse", 1);
  const auto cellar = test::add_zone(state(), "Cave", -1);
  // As text, "10" sorts before "2", and digits before "A1"; as numbers, 2 would come first.
  for (const char* number : {"2", "10", "A1"}) test::add_table(state(), zone, number);
  test::add_table(state(), terrace, "1");
  test::add_table(state(), cellar, "9");
  // Once its zone's row is deleted, table 99 is left out of the list, though sort order 2 would
  // have put it last.
  const auto lost = test::add_zone(state(), "Disparue", 2);
  test::add_table(state(), lost, "99");
  unchecked_sql("DELETE FROM table_zones WHERE id = ?", lost);

  std::vector<std::string> listed;
  for (const auto& row : client.get("/api/tables", as("serveur")).json()) {
    listed.push_back(row["zone_name"].get<std::string>() + " " + row["number"].get<std::string>());
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"Cave 9", "Salle 10", "Salle 2", "Salle A1", "Terrasse 1"}));
}

TEST_F(TablesBoard, ReadsNeedAStaffSession) {
  const auto table = test::add_table(state(), zone, "1");
  session(table, "active", "2026-06-15T16:00:00Z");
  // The one session in the database is live until 16:00Z, so its token is refused for being a
  // guest's, not for having expired.
  const auto guest = sql_text("SELECT guest_token FROM table_sessions");
  const test::HeaderList refused[] = {{}, {{"x-guest-token", guest}}, {{"authorization", "Bearer garbled"}}};
  for (const auto& path : {std::string("/api/tables"), "/api/tables/" + table.id}) {
    for (const auto& headers : refused) {
      const auto r = client.get(path, headers);
      EXPECT_EQ(r.status, 401u) << path;
      EXPECT_EQ(r.body, R"({"error":"non autorise"})");
    }
  }
  EXPECT_EQ(client.get("/api/tables", as("chef_cuisine")).body.front(), '[');
  const auto unknown = client.get("/api/tables/inconnue", as("chef_cuisine"));
  EXPECT_EQ(unknown.status, 404u);
  EXPECT_EQ(unknown.body, R"({"error":"table introuvable"})");
}

TEST_F(TablesBoard, AnEmptyFloorIsAnEmptyList) { EXPECT_EQ(client.get("/api/tables", as("gerant")).body, "[]"); }

}  // namespace
}  // namespace zel
