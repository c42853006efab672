/*
 * Checks how categories and dish options are created, numbered and deleted through the HTTP
 * routes. Each creation takes the highest existing position plus one, counted over all categories
 * or within a single dish, and the tests edit rows directly in SQL to separate that rule from a
 * simple row count. Replies are often compared as whole text, which also fixes key order and
 * number format. None of the successful changes checked here publishes an event.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "support/menu_fixture.hpp"

namespace zel {
namespace {

using nlohmann::ordered_json;

class MenuCategories : public test::MenuFixture {
 protected:
  test::HttpResponse create_category(const std::string& name) {
    return send("POST", "/api/menu/categories", nlohmann::json{{"name", name}}.dump());
  }
  test::HttpResponse create_option(const std::string& item, const std::string& body) {
    return send("POST", "/api/menu/items/" + item + "/options", body);
  }
  // Two dishes share a category, so that option positions can be shown to be counted per dish
  // rather than per category.
  void SetUp() override {
    sql("INSERT INTO menu_categories (id, name, sort_order) VALUES ('c', 'Plats', 0);"
        "INSERT INTO menu_items (id, category_id, name, price, created_at) VALUES "
        "('m', 'c', 'Pizza', 10, 't'), ('n', 'c', 'Pates', 9, 't')");
  }
};

TEST_F(MenuCategories, CreationAnswersTheStoredRowAndTheTreeListsIt) {
  // Dishes are deleted before the categories they refer to. The tree can then be compared whole,
  // with the new category as its single entry.
  sql("DELETE FROM menu_items; DELETE FROM menu_categories");
  const auto r = create_category("  Entrées ");
  ASSERT_EQ(r.status, 200u) << r.body;
  // The id is generated, so it is read from the reply and spliced into the expected text. The
  // spaces around the name must come back untouched.
  const auto created = ordered_json::parse(r.body);
  EXPECT_EQ(r.body,
            R"({"id":")" + created["id"].get<std::string>() + R"(","name":"  Entrées ","sort_order":0,"active":1})");
  EXPECT_EQ(client.get("/api/menu").body, R"([{"id":")" + created["id"].get<std::string>() +
                                              R"(","name":"  Entrées ","sort_order":0,"active":1,"items":[]}])");
  EXPECT_EQ(create_category("").json()["name"], "");
  EXPECT_TRUE(events().empty());
}

TEST_F(MenuCategories, PositionsFollowTheHighestAndKeepGaps) {
  sql("DELETE FROM menu_items; DELETE FROM menu_categories");
  EXPECT_EQ(create_category("a").json()["sort_order"], 0);
  EXPECT_EQ(create_category("b").json()["sort_order"], 1);
  sql("UPDATE menu_categories SET sort_order = 5 WHERE name = 'b'");
  sql("INSERT INTO menu_categories (id, name, sort_order) VALUES ('x', 'x', 1)");
  // Three rows exist but the highest position is 5, so the next is 6 and not 3: gaps are not
  // filled.
  EXPECT_EQ(create_category("c").json()["sort_order"], 6);
  // A hidden category still holds its place.
  sql("INSERT INTO menu_categories (id, name, sort_order, active) VALUES ('h', 'h', 9, 0)");
  EXPECT_EQ(create_category("d").json()["sort_order"], 10);
}

// Reading the highest position and inserting the row must act as one step. If two requests could
// read the same maximum, they would store the same position.
TEST_F(MenuCategories, SimultaneousCreationsGetDistinctPositions) {
  constexpr int kClients = 4;
  constexpr int kEach = 5;
  std::vector<std::thread> threads;
  for (int t = 0; t < kClients; ++t) {
    threads.emplace_back([&] {
      // Each thread opens its own client, so the requests can overlap instead of sharing one
      // connection.
      auto own = server.client();
      for (int i = 0; i < kEach; ++i) {
        own.send_json("POST", "/api/menu/categories", std::string(R"({"name":"c"})"), admin);
        own.send_json("POST", "/api/menu/items/m/options", std::string(R"({"name":"o","option_type":"sauce"})"), admin);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // The WHERE clause travels with the table name and leaves out the category seeded by SetUp, so
  // each list should hold 4 * 5 = 20 rows.
  for (const char* table : {"menu_categories WHERE name = 'c'", "menu_item_options"}) {
    SCOPED_TRACE(table);
    const auto positions = rows(std::string("SELECT sort_order FROM ") + table);
    EXPECT_EQ(positions.size(), std::size_t{kClients * kEach});
    // A set drops duplicates, so equal sizes mean that every position is different.
    EXPECT_EQ(std::set<std::string>(positions.begin(), positions.end()).size(), positions.size());
  }
}

TEST_F(MenuCategories, OptionsCountAmongTheirDishOnly) {
  // Dish n already has an option at 7, yet the first option of m gets 0. Later n continues at 8,
  // while m, moved up to 4, continues at 5.
  sql("INSERT INTO menu_item_options (id, menu_item_id, name, option_type, sort_order) VALUES "
      "('x', 'n', 'x', 'sauce', 7)");
  const auto first = create_option("m", R"({"name":"Grande","option_type":"portion"})");
  ASSERT_EQ(first.status, 200u) << first.body;
  const auto option = ordered_json::parse(first.body);
  EXPECT_EQ(first.body, R"({"id":")" + option["id"].get<std::string>() +
                            R"(","menu_item_id":"m","name":"Grande","option_type":"portion","price_delta":0.0,)"
                            R"("sort_order":0})");
  const auto negative =
      create_option("m", R"({"name":"Sans oignon","option_type":"sans_ingredient","price_delta":-500})");
  EXPECT_TRUE(negative.body.ends_with(R"("price_delta":-500.0,"sort_order":1})")) << negative.body;
  sql("UPDATE menu_item_options SET sort_order = 4 WHERE menu_item_id = 'm' AND sort_order = 1");
  EXPECT_EQ(create_option("m", R"({"name":"Sauce","option_type":"sauce"})").json()["sort_order"], 5);
  EXPECT_EQ(create_option("n", R"({"name":"Sauce","option_type":"sauce"})").json()["sort_order"], 8);
  EXPECT_EQ(sql_text("SELECT price_delta FROM menu_item_options WHERE name = 'Sans oignon'"), "-500.0");
  EXPECT_TRUE(events().empty());
}

TEST_F(MenuCategories, OptionsTheSchemaRefusesStoreNothing) {
  struct Case {
    const char* item;
    const char* body;
    const char* error;
  };
  // The option type and the dish are left to the database constraints, so the reply is a 500
  // carrying SQLite's own message and no "code" field.
  const std::vector<Case> cases = {
      {"m", R"({"name":"x","option_type":"extra"})", "CHECK constraint failed"},
      {"ghost", R"({"name":"x","option_type":"sauce"})", "FOREIGN KEY constraint failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto r = create_option(c.item, c.body);
    EXPECT_EQ(r.status, 500u);
    EXPECT_NE(r.json()["error"].get<std::string>().find(c.error), std::string::npos) << r.body;
    EXPECT_FALSE(r.json().contains("code"));
  }
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM menu_item_options"), "0");
}

// The first request names dish n but deletes o1, which belongs to m. The second names an unknown
// option and still answers ok, so deletion can be repeated.
TEST_F(MenuCategories, AnOptionIsDeletedByItsIdWhateverDishThePathNames) {
  sql("INSERT INTO menu_item_options (id, menu_item_id, name, option_type) VALUES "
      "('o1', 'm', 'a', 'sauce'), ('o2', 'm', 'b', 'sauce')");
  for (const char* target : {"/api/menu/items/n/options/o1", "/api/menu/items/m/options/none"}) {
    SCOPED_TRACE(target);
    const auto r = send("DELETE", target, "");
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, R"({"ok":true})");
  }
  EXPECT_EQ(rows("SELECT id FROM menu_item_options"), std::vector<std::string>{"o2"});
  EXPECT_TRUE(events().empty());
}

}  // namespace
}  // namespace zel
