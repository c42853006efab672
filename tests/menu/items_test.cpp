/*
 * Covers creating and deleting dishes through the menu API. Creation is checked for its defaults,
 * for values kept as sent, for the position given within a category and for refusals by the
 * schema. Deletion is checked against a dish that many tables refer to: some rows must go with it,
 * others must stay with their link cleared. Both also check the event sent, or its absence when
 * nothing was stored.
 */
#include <gtest/gtest.h>

#include "support/menu_fixture.hpp"

namespace zel {
namespace {

using nlohmann::ordered_json;

class MenuItems : public test::MenuFixture {
 protected:
  void SetUp() override {
    // Two categories, so that positions in one can be seen not to depend on the other.
    sql("INSERT INTO menu_categories (id, name, sort_order) VALUES ('c', 'Plats', 0), ('d', 'Boissons', 1)");
  }
  test::HttpResponse create(const nlohmann::json& body) { return send("POST", "/api/menu/items", body.dump()); }
};

TEST_F(MenuItems, CreationFillsTheDefaultsAndAnswersTheStoredRow) {
  // The status is sent but has no effect: the row expected below says 'disponible'.
  const auto r = create({{"category_id", "c"}, {"name", "Pizza"}, {"price", 12000}, {"status", "cache"}});
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto id = ordered_json::parse(r.body)["id"].get<std::string>();
  // The id is new on each run, so it is spliced into the expected text; the rest is compared
  // literally, including a created_at that needs the test clock to stand at that instant.
  EXPECT_EQ(r.body, R"({"id":")" + id +
                        R"(","category_id":"c","name":"Pizza","description":null,"price":12000.0,"photo_path":null,)"
                        R"("video_path":null,"ingredients":null,"prep_time_minutes":15,"quantity_available":null,)"
                        R"("vat_rate":0.0,"status":"disponible","sort_order":0,)"
                        R"("created_at":"2026-03-07T12:00:00+00:00","print_station":"cuisine",)"
                        R"("thumbnail_path":null,"allergens":null,"nutrition_info":null})");
  // Unlike the event of an update, this one carries the id without a status.
  EXPECT_EQ(events(), std::vector<std::string>{R"({"event":"menu.updated","table_id":null,"data":{"menu_item_id":")" +
                                               id + R"("}})"});
  // A null in the answer could hide empty text in the table, so the stored row is asked as well.
  EXPECT_EQ(sql_text("SELECT photo_path IS NULL AND nutrition_info IS NULL FROM menu_items WHERE id = ?", id), "1");
}

TEST_F(MenuItems, CreationStoresTheValuesAsSent) {
  struct Case {
    nlohmann::json extra;
    const char* member;
    nlohmann::json expected;
  };
  // Prices go in as integers and come back as decimals, so 0 is expected as 0.0, while quantities
  // and minutes stay integers. Zero is kept as a real value and is not replaced by a default, such
  // as the 15 minutes.
  const std::vector<Case> cases = {
      {{{"price", 0}}, "price", 0.0},
      {{{"price", -5}}, "price", -5.0},
      {{{"quantity_available", 0}}, "quantity_available", 0},
      {{{"quantity_available", nullptr}}, "quantity_available", nullptr},
      {{{"quantity_available", 1000000}}, "quantity_available", 1000000},
      {{{"prep_time_minutes", 0}}, "prep_time_minutes", 0},
      {{{"description", "Au feu de bois"}}, "description", "Au feu de bois"},
      {{{"description", nullptr}}, "description", nullptr},
      {{{"print_station", "bar"}}, "print_station", "bar"},
      {{{"name", " "}}, "name", " "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra.dump());
    nlohmann::json body = {{"category_id", "c"}, {"name", "Plat"}, {"price", 1}};
    // Overwrites members already in the body, such as price, and adds the others.
    body.update(c.extra);
    const auto r = create(body);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.json()[c.member], c.expected);
    // JSON equality treats 0 and 0.0 as equal, so the line above would accept either. Comparing
    // the text tells them apart.
    EXPECT_EQ(r.json()[c.member].dump(), c.expected.dump());
  }
}

// A new dish goes one past the highest position in its own category, and an empty category starts
// at 0.
TEST_F(MenuItems, PositionsCountAmongTheCategoryOnly) {
  EXPECT_EQ(create({{"category_id", "c"}, {"name", "a"}, {"price", 1}}).json()["sort_order"], 0);
  // Now 'c' holds positions 0 and 7, and 'd' holds 40. The next dish in 'c' must get 8: not 2, as
  // a count of rows would give, and not 41, as a maximum over the whole table would.
  sql("INSERT INTO menu_items (id, category_id, name, price, sort_order, created_at) VALUES "
      "('x', 'c', 'x', 1, 7, 't'), ('y', 'd', 'y', 1, 40, 't')");
  EXPECT_EQ(create({{"category_id", "c"}, {"name", "b"}, {"price", 1}}).json()["sort_order"], 8);
  // With 7 gone the highest left in 'c' is 8, so the next is 9 and the gap is not filled.
  sql("DELETE FROM menu_items WHERE id = 'x'");
  EXPECT_EQ(create({{"category_id", "c"}, {"name", "c"}, {"price", 1}}).json()["sort_order"], 9);
  EXPECT_EQ(create({{"category_id", "d"}, {"name", "d"}, {"price", 1}}).json()["sort_order"], 41);
}

// An unknown category and an unknown print station are caught by the schema itself, so they
// surface as status 500 with the database's message, not as the 422 given for an unreadable body.
TEST_F(MenuItems, ACreationTheSchemaRefusesStoresNothingAndAnnouncesNothing) {
  struct Case {
    nlohmann::json body;
    const char* error;
  };
  const std::vector<Case> cases = {
      {{{"category_id", "ghost"}, {"name", "x"}, {"price", 1}}, "FOREIGN KEY constraint failed"},
      {{{"category_id", "c"}, {"name", "x"}, {"price", 1}, {"print_station", "terrasse"}}, "CHECK constraint failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    const auto r = create(c.body);
    EXPECT_EQ(r.status, 500u);
    EXPECT_NE(r.json()["error"].get<std::string>().find(c.error), std::string::npos) << r.body;
  }
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM menu_items"), "0");
  EXPECT_TRUE(events().empty());
}

TEST_F(MenuItems, DeletionTakesTheDishDependentsAndLeavesHistoryWithoutTheLink) {
  // The dish is named on both sides of a suggestion, in g1 as the source and in g2 as the target,
  // and both must go. The order line carries 9.5 where the dish costs 10, so its price can be seen
  // to come from the snapshot.
  sql("INSERT INTO menu_items (id, category_id, name, price, created_at) VALUES "
      "('m', 'c', 'Pizza', 10, 't'), ('k', 'c', 'Salade', 8, 't');"
      "INSERT INTO menu_item_options (id, menu_item_id, name, option_type) VALUES ('o', 'm', 'x', 'sauce');"
      "INSERT INTO menu_item_photos (id, menu_item_id, photo_path) VALUES ('p', 'm', '/media/p.jpg');"
      "INSERT INTO daily_menu (id, menu_item_id, menu_date) VALUES ('d', 'm', '2026-03-07');"
      "INSERT INTO stock_items (id, name, linked_menu_item_id, created_at) VALUES ('s', 'Farine', 'm', 't');"
      "INSERT INTO recipe_items (id, menu_item_id, stock_item_id, quantity_per_unit) VALUES ('r', 'm', 's', 1);"
      "INSERT INTO menu_suggestions (id, source_menu_item_id, suggested_menu_item_id, created_at) VALUES "
      "('g1', 'm', 'k', 't'), ('g2', 'k', 'm', 't');"
      "INSERT INTO loss_records (id, loss_type, menu_item_id, label, created_at) VALUES ('l', 'casse', 'm', 'x', 't');"
      "INSERT INTO orders (id, order_number, source, created_at, updated_at) VALUES ('ord', 'CMD-000001', "
      "'serveur', 't', 't');"
      "INSERT INTO order_items (id, order_id, menu_item_id, name_snapshot, price_snapshot, quantity, created_at) "
      "VALUES ('line', 'ord', 'm', 'Pizza', 9.5, 2, 't')");
  const auto r = send("DELETE", "/api/menu/items/m", "");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, R"({"ok":true})");
  // Five counts joined into one text, one digit per table that must be empty.
  EXPECT_EQ(sql_text("SELECT (SELECT COUNT(*) FROM menu_item_options) || (SELECT COUNT(*) FROM menu_item_photos) || "
                     "(SELECT COUNT(*) FROM daily_menu) || (SELECT COUNT(*) FROM recipe_items) || "
                     "(SELECT COUNT(*) FROM menu_suggestions)"),
            "00000");
  // The sale outlives the dish with its own name, price and quantity; only the link is cleared.
  // Without COALESCE the NULL link would blank the whole text.
  EXPECT_EQ(sql_text("SELECT COALESCE(menu_item_id, 'NULL') || ',' || name_snapshot || ',' || price_snapshot || ',' || "
                     "quantity FROM order_items"),
            "NULL,Pizza,9.5,2");
  EXPECT_EQ(sql_text("SELECT linked_menu_item_id FROM stock_items"), "NULL");
  EXPECT_EQ(sql_text("SELECT menu_item_id FROM loss_records"), "NULL");
  // The other dish survives although suggestions tied it to the deleted one.
  EXPECT_EQ(rows("SELECT id FROM menu_items"), std::vector<std::string>{"k"});
  EXPECT_EQ(events(), std::vector<std::string>{
                          R"({"event":"menu.updated","table_id":null,"data":{"deleted":true,"menu_item_id":"m"}})"});
}

// Deletion does not report whether the dish existed: the answer and the event are the same as for
// a real one. An update of an unknown dish gives 404 instead, so a listener can be told of a
// deleted id that it never knew.
TEST_F(MenuItems, DeletingAnUnknownDishStillAnswersAndAnnounces) {
  const auto r = send("DELETE", "/api/menu/items/ghost", "");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, R"({"ok":true})");
  EXPECT_EQ(events(),
            std::vector<std::string>{
                R"({"event":"menu.updated","table_id":null,"data":{"deleted":true,"menu_item_id":"ghost"}})"});
}

}  // namespace
}  // namespace zel
