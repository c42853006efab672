/*
 * Checks the three boards that the TV screens read without a login: kitchen, hall and waitlist.
 * Rows are written straight to the database with chosen statuses and times, then the board is
 * fetched and compared, so filtering and sorting are tested apart from the routes that normally
 * create such rows. Where the order of the keys matters, the raw body or an ordered parse is used,
 * since a plain json value sorts its keys.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/display_fixture.hpp"
#include "support/floor.hpp"

namespace zel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class TvBoards : public test::DisplayFixture {
 protected:
  std::string order(const std::string& table_id, const std::string& status, const std::string& created_at,
                    int priority = 0) {
    const auto id = test::add_order(server.state(), table_id, status, created_at);
    sql("UPDATE orders SET priority = ? WHERE id = ?", priority, id);
    return id;
  }
  // `notes` is pasted into the statement as SQL, so a text must bring its own quotes, as in "'sans
  // sel'", while the default is the keyword NULL. The line's id joins the order's id and the name,
  // so a name should serve once per order.
  void line(const std::string& order_id, const std::string& name, const std::string& status, const std::string& at,
            const std::string& notes = "NULL") {
    sql("INSERT INTO order_items (id, order_id, name_snapshot, price_snapshot, quantity, status, notes, created_at) "
        "VALUES (?1 || ?2, ?1, ?2, 1, 2, ?3, " +
            notes + ", ?4)",
        order_id, name, status, at);
  }
  json board(const std::string& path) {
    const auto r = client.get(path);  // no login, ever
    EXPECT_EQ(r.status, 200u) << r.body;
    return json::parse(r.body);
  }
};

TEST_F(TvBoards, KitchenListsTheOrdersBetweenSentAndReadyWithTheirLines) {
  const auto zone = test::add_zone(server.state(), "Salle");
  const auto table = test::add_table(server.state(), zone, "7");
  // Dated 08:00, before the other orders, so that one let through by mistake would come ahead of
  // the other orders without priority.
  for (const char* status : {"draft", "served", "bill_requested", "paid", "cancelled"}) {
    order(table.id, status, "2026-03-07T08:00:00+00:00");
  }
  // Inserted in another order than the expected one. Priority comes first, so the 11:30 order
  // leads; the others follow by age: 09:00, 10:00, 11:00.
  const auto old = order(table.id, "preparing", "2026-03-07T09:00:00+00:00");
  const auto young = order(table.id, "sent", "2026-03-07T11:00:00+00:00");
  const auto urgent = order("", "ready", "2026-03-07T11:30:00+00:00", 1);
  const auto accepted = order(table.id, "kitchen_accepted", "2026-03-07T10:00:00+00:00");
  // Tajine is inserted before Pain but dated a second later, so Pain must come first; the
  // cancelled Soupe, the earliest, must not appear.
  line(old, "Tajine", "preparing", "2026-03-07T09:00:02+00:00", "'sans sel'");
  line(old, "Pain", "pending", "2026-03-07T09:00:01+00:00");
  line(old, "Soupe", "cancelled", "2026-03-07T09:00:00+00:00");
  // The order's only line is cancelled: the order stays on the board with an empty list.
  line(accepted, "The", "cancelled", "2026-03-07T10:00:00+00:00");

  const auto orders = board("/api/tv/kitchen");
  std::vector<std::string> ids;
  for (const auto& o : orders) ids.push_back(o["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{urgent, old, accepted, young}));
  EXPECT_EQ(orders[0]["table_number"], nullptr);
  EXPECT_EQ(orders[1]["table_number"], "7");
  EXPECT_EQ(orders[1]["items"], json::parse(R"([{"name_snapshot":"Pain","quantity":2,"notes":null},
                                                {"name_snapshot":"Tajine","quantity":2,"notes":"sans sel"}])"));
  EXPECT_EQ(orders[2]["items"], json::array());
  const auto body = client.get("/api/tv/kitchen").body;
  EXPECT_NE(body.find(R"(","order_number":")"), std::string::npos);
  // In alphabetical order extra_minutes would come first, so this fails if the server sorts its
  // keys.
  EXPECT_LT(body.find(R"("table_number")"), body.find(R"("extra_minutes")"));
}

TEST_F(TvBoards, KitchenIsEmptyWithoutOrdersInTheKitchen) { EXPECT_EQ(board("/api/tv/kitchen"), json::array()); }

// The staff's board by zone and number as text, without the QR token and the join code.
TEST_F(TvBoards, HallShowsEveryTableWithoutWhatLetsAGuestJoin) {
  // The last argument places the zone: Salle, at 1, comes before Terrasse, at 2, although it is
  // added second.
  const auto terrasse = test::add_zone(server.state(), "Terrasse", 2);
  const auto salle = test::add_zone(server.state(), "Salle", 1);
  test::add_table(server.state(), terrasse, "1");
  test::add_table(server.state(), salle, "9");
  test::add_table(server.state(), salle, "10");
  const auto rows_seen = board("/api/tv/hall");
  std::vector<std::string> numbers;
  for (const auto& row : rows_seen) {
    numbers.push_back(row["number"]);
    EXPECT_FALSE(row.contains("qr_token"));
    EXPECT_FALSE(row.contains("service_join_code"));
  }
  // Numbers compare as text, so "10" precedes "9"; Terrasse's "1" comes last because the zone is
  // compared first.
  EXPECT_EQ(numbers, (std::vector<std::string>{"10", "9", "1"}));
  const auto first = nlohmann::ordered_json::parse(client.get("/api/tv/hall").body).at(0);
  std::vector<std::string> keys;
  for (const auto& [key, value] : first.items()) keys.push_back(key);
  // The exact list of keys, so a field added to this board makes the test fail until it is listed
  // here.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "zone_id", "zone_name", "number", "seats", "status", "server_id",
                                            "server_name", "opened_at", "current_order_id", "current_order_total",
                                            "qr_active", "has_upcoming_reservation", "has_active_guest_session",
                                            "service_status", "service_attach_mode"}));
}

TEST_F(TvBoards, WaitlistShowsTheNumbersCalledUnlessTheSettingsHideThem) {
  // Only the first three rows belong on the board; the other five cover the statuses that must
  // stay off it.
  sql("INSERT INTO waitlist_entries (id, public_number, status, called_at, created_at) VALUES "
      "('a', 'A12', 'table_assigned', '2026-03-07T11:00:00Z', 't'), "
      "('b', 'A10', 'called', '2026-03-07T10:00:00Z', 't'), "
      "('c', 'A13', 'called', NULL, 't'), "
      "('w', 'A1', 'waiting', NULL, 't'), ('s', 'A2', 'seated', 't', 't'), "
      "('x', 'A3', 'absent', 't', 't'), ('y', 'A4', 'cancelled', 't', 't'), "
      "('z', 'A5', 'expired', 't', 't')");
  // Sorted by called_at, with the entry that has none first: A13, then A10 at 10:00, then A12 at
  // 11:00.
  const auto called = json::parse(R"([{"public_number":"A13","status":"called"},
      {"public_number":"A10","status":"called"},{"public_number":"A12","status":"table_assigned"}])");
  // Only the boolean false at the full path hides the board; 0, "non" or a false inside an array
  // do not.
  const std::vector<std::pair<std::string, json>> cases = {
      {"{}", called},
      {R"({"kiosk":{"waitlist":{"show_on_tv":true}}})", called},
      {R"({"kiosk":{"waitlist":{"show_on_tv":0}}})", called},
      {R"({"kiosk":{"waitlist":{"show_on_tv":false}}})", json::array()},
      // A path that cannot be followed is a missing setting: the board shows.
      {R"({"kiosk":[]})", called},
      {R"({"kiosk":7})", called},
      {R"({"kiosk":"borne"})", called},
      {R"({"kiosk":{"waitlist":[false]}})", called},
      {R"({"kiosk":{"waitlist":"non"}})", called},
      {R"({"kiosk":{"waitlist":null}})", called},
      {R"([false])", called},
  };
  for (const auto& [settings, expected] : cases) {
    SCOPED_TRACE(settings);
    test::store_settings(server.state(), settings);
    clock->advance(1s);  // past the second for which the last board is answered
    EXPECT_EQ(board("/api/tv/waitlist"), expected);
  }
}

}  // namespace
}  // namespace zel
