/*
 * Drives the create, list, update and delete routes for menu suggestions over HTTP and checks each
 * reply against the rows left in the database. SetUp lays down one category and two dishes by SQL,
 * because a suggestion can only point at dishes that exist. The cases then change data through the
 * API, and read it back with SQL where the stored form matters, for instance to tell a NULL price
 * from zero. Time comes from the fixture's clock, so timestamps and list order are under the
 * tests' control. Each test ends by looking at what was stored, listed or refused, so a request
 * that fails halfway shows up.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/ids.hpp"
#include "support/menu_fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

class SuggestionAdmin : public MenuFixture {
 protected:
  // The category goes in first because both dishes name it in category_id. The dish ids are fixed
  // texts rather than generated ones, so that the tests can write them straight into raw request
  // bodies.
  void SetUp() override {
    sql("INSERT INTO menu_categories (id, name) VALUES ('cat', 'Plats')");
    a = dish("dish-a");
    b = dish("dish-b");
  }
  // Inserts a dish by SQL, past the API, and hands its id back. A test that doesn't care about the
  // id leaves it out and gets a new one.
  std::string dish(const std::string& id = new_id()) {
    sql("INSERT INTO menu_items (id, category_id, name, price, created_at) VALUES (?, 'cat', 'Plat', 8, 't0')", id);
    return id;
  }
  // Uses EXPECT and not ASSERT because an ASSERT macro can only return from a function of type
  // void. After a failed creation the caller therefore goes on with whatever the body holds.
  json create(const std::string& source, const std::string& suggested) {
    const auto r = send("POST", "/api/suggestions",
                        json{{"source_menu_item_id", source}, {"suggested_menu_item_id", suggested}}.dump());
    EXPECT_EQ(r.status, 200u) << r.body;
    return r.json();
  }
  std::size_t stored() { return std::stoul(sql_text("SELECT COUNT(*) FROM menu_suggestions")); }
  std::string a;
  std::string b;
};

TEST_F(SuggestionAdmin, ANewSuggestionIsActiveWithZeroCounters) {
  const auto r = send("POST", "/api/suggestions",
                      R"({"source_menu_item_id":"dish-a","suggested_menu_item_id":"dish-b","promo_price":4.5})");
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto id = r.json()["id"].get<std::string>();
  // Comparing the whole text pins what a parsed comparison would miss: the order of the members,
  // active as the number 1 and not true, and revenue as 0.0. The time matches exactly only because
  // nothing moves the clock between the request and this line.
  EXPECT_EQ(r.body, R"({"id":")" + id +
                        R"(","source_menu_item_id":"dish-a","suggested_menu_item_id":"dish-b","promo_price":4.5,)"
                        R"("active":1,"start_at":null,"end_at":null,"shown_count":0,"accepted_count":0,)"
                        R"("revenue_generated":0.0,"created_at":")" +
                        now_rfc3339(*clock) + "\"}");
  EXPECT_EQ(r.header("content-type"), "application/json");
}

TEST_F(SuggestionAdmin, CreationFormsAndRefusals) {
  // Differs from dish-a in case alone. The fourth case pairs the two and expects success, so the
  // rule against suggesting a dish with itself must compare ids byte for byte.
  dish("DISH-A");
  struct Case {
    std::string body;
    unsigned status;
    std::string promo_price;  // the stored one, or the error reply
  };
  // The array form gives source, suggested dish and price by position. The price may be left off,
  // but one element is too few and gives 422. A negative price is stored as sent, and 0 is kept as
  // 0.0, distinct from the NULL that an absent or null price leaves.
  const std::vector<Case> cases = {
      {R"(["dish-a","dish-b"])", 200, "NULL"},
      {R"(["dish-a","dish-b",null])", 200, "NULL"},
      {R"(["dish-a","dish-b",-2])", 200, "-2.0"},
      {R"({"source_menu_item_id":"dish-a","suggested_menu_item_id":"DISH-A","promo_price":0})", 200, "0.0"},
      {R"({"source_menu_item_id":"dish-a","suggested_menu_item_id":"dish-b","promo_price":null})", 200, "NULL"},
      {R"({"source_menu_item_id":"dish-a","suggested_menu_item_id":"dish-a"})", 400,
       R"({"error":"un plat ne peut pas se suggerer lui-meme"})"},
      {R"({"source_menu_item_id":"dish-a","suggested_menu_item_id":"nowhere"})", 500, ""},
      {R"({"source_menu_item_id":"dish-a"})", 422, ""},
      {R"({"source_menu_item_id":"dish-a","suggested_menu_item_id":"dish-b","promo_price":"3"})", 422, ""},
      {R"(["dish-a"])", 422, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Counted afresh in every round, since accepted cases leave their rows behind. By the first
    // refusal five rows are stored, and there must still be five afterwards.
    const auto before = stored();
    const auto r = send("POST", "/api/suggestions", c.body);
    EXPECT_EQ(r.status, c.status);
    if (c.status != 200) {
      EXPECT_EQ(stored(), before);
      if (c.status == 400) {
        EXPECT_EQ(r.body, c.promo_price);
      }
      // Only the constraint's kind is looked for in the message, so the rest of the database's
      // wording may change without breaking the test.
      if (c.status == 500) {
        EXPECT_NE(r.json()["error"].get<std::string>().find("FOREIGN KEY"), std::string::npos);
      }
      continue;
    }
    EXPECT_EQ(stored(), before + 1);
    // The cast shows the price as the database holds it, such as -2.0 for a sent -2, and COALESCE
    // turns a NULL into a text that can be compared.
    EXPECT_EQ(sql_text("SELECT COALESCE(CAST(promo_price AS TEXT), 'NULL') FROM menu_suggestions WHERE id = ?",
                       r.json()["id"].get<std::string>()),
              c.promo_price);
  }
}

// The pair is not a key: repeating it adds a second row with its own id instead of failing or
// returning the first.
TEST_F(SuggestionAdmin, TheSamePairTwiceGivesTwoSuggestions) {
  const auto first = create(a, b);
  const auto second = create(a, b);
  EXPECT_NE(first["id"], second["id"]);
  EXPECT_EQ(stored(), 2u);
}

TEST_F(SuggestionAdmin, UpdatesChangeOnlyWhatTheyName) {
  struct Case {
    std::string body;
    unsigned status;
    std::string after;  // active and promo price as stored
  };
  // All cases start from active 1 and price 5.0. A null price clears the stored one while an
  // absent price leaves it, but a null active counts as absent. The flag is stored as a number and
  // yet accepted only as a JSON boolean, so 0 is refused. The array form needs both elements.
  const std::vector<Case> cases = {
      {R"({"active":false})", 200, "0 5.0"},
      {R"({"active":true,"promo_price":2.5})", 200, "1 2.5"},
      {R"({"promo_price":null})", 200, "1 NULL"},
      {"{}", 200, "1 5.0"},
      {R"({"active":null})", 200, "1 5.0"},
      {R"([false,null])", 200, "0 NULL"},
      {R"({"active":0})", 422, "1 5.0"},
      {R"({"promo_price":"3"})", 422, "1 5.0"},
      {R"([true])", 422, "1 5.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // A new suggestion for each case keeps one case's changes out of the next.
    const auto id = create(a, b)["id"].get<std::string>();
    // Creation leaves the price NULL and the counter at 0, and neither could show that an update
    // left them alone. Values set here can.
    sql("UPDATE menu_suggestions SET promo_price = 5, shown_count = 3 WHERE id = ?", id);
    const auto r = send("PATCH", "/api/suggestions/" + id, c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(
        sql_text(
            "SELECT active || ' ' || COALESCE(CAST(promo_price AS TEXT), 'NULL') FROM menu_suggestions WHERE id = ?",
            id),
        c.after);
    if (c.status == 200) {
      // Turns the first character of the expected text into a number: "0 5.0" gives 0.
      EXPECT_EQ(r.json()["active"], c.after[0] - '0');
      EXPECT_EQ(r.json()["shown_count"], 3);
    }
  }
  const auto missing = send("PATCH", "/api/suggestions/nowhere", R"({"active":true})");
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(missing.body, R"({"error":"suggestion introuvable"})");
}

TEST_F(SuggestionAdmin, TheListIsNewestFirstWithPausedOnes) {
  EXPECT_EQ(send("GET", "/api/suggestions").body, "[]");
  const auto older = create(a, b)["id"];
  // Without this step both rows would carry the same created_at and newest first would decide
  // nothing between them.
  clock->advance(std::chrono::seconds(1));
  const auto newer = create(b, a)["id"];
  // Pausing the older one last shows that a pause neither hides a suggestion nor moves it up the
  // list.
  send("PATCH", "/api/suggestions/" + older.get<std::string>(), R"({"active":false})");
  const auto listed = client.get("/api/suggestions", admin).json();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["id"], newer);
  EXPECT_EQ(listed[1]["id"], older);
  EXPECT_EQ(listed[1]["active"], 0);
}

TEST_F(SuggestionAdmin, DeletionAndTheDishesCascade) {
  const auto id = create(a, b)["id"].get<std::string>();
  const auto c = dish();
  // With the first suggestion this makes three: a to b, c to a, b to c. Deleting the first by id
  // leaves two. Dish c is the source of one and the target of the other, so deleting it must empty
  // the table through both foreign keys.
  create(c, a);
  create(b, c);
  EXPECT_EQ(send("DELETE", "/api/suggestions/" + id).body, R"({"ok":true})");
  // Deleting an id that doesn't exist gets the same reply as a real deletion.
  EXPECT_EQ(send("DELETE", "/api/suggestions/nowhere").body, R"({"ok":true})");
  EXPECT_EQ(stored(), 2u);
  sql("DELETE FROM menu_items WHERE id = ?", c);
  EXPECT_EQ(stored(), 0u);
}

TEST_F(SuggestionAdmin, OnlyAdminAndGerantManage) {
  const auto id = create(a, b)["id"].get<std::string>();
  const std::string body = R"({"source_menu_item_id":"dish-a","suggested_menu_item_id":"dish-b"})";
  struct Route {
    std::string method;
    std::string target;
    std::string body;
  };
  const std::vector<Route> routes = {
      {"GET", "/api/suggestions", ""},
      {"POST", "/api/suggestions", body},
      {"PATCH", "/api/suggestions/" + id, R"({"active":false})"},
      {"DELETE", "/api/suggestions/" + id, ""},
  };
  struct Case {
    std::string role;
    unsigned status;
  };
  const std::vector<Case> cases = {{"", 401},        {"caissier", 403}, {"chef_cuisine", 403},
                                   {"serveur", 403}, {"gerant", 200},   {"admin", 200}};
  for (const auto& c : cases) {
    // An empty role stands for a caller without a session, who gets 401. A known session with the
    // wrong role gets 403.
    const auto headers = c.role.empty() ? HeaderList{} : new_staff_session(server.state(), c.role);
    for (const auto& route : routes) {
      SCOPED_TRACE(c.role + " " + route.method + " " + route.target);
      const auto r = route.body.empty() ? client.request(route.method, route.target, "", headers)
                                        : client.send_json(route.method, route.target, route.body, headers);
      EXPECT_EQ(r.status, c.status);
      if (c.status == 200) break;  // the first route suffices; the others would change the row
    }
  }
  // One row means that no refused POST added a suggestion and no refused DELETE removed the one
  // made at the start.
  EXPECT_EQ(stored(), 1u);
}

}  // namespace
}  // namespace zel::test
