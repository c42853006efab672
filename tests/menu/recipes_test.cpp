/*
 * Drives the recipe endpoints of a dish over HTTP and checks both the reply and the rows left in
 * recipe_items. The tests start from the one dish and two stock items that SetUp inserts, so the
 * foreign keys of a valid line resolve. Lines go in through the POST helper or straight by SQL,
 * and are read back through a sorted SELECT or the GET route.
 */
#include <gtest/gtest.h>

#include "support/menu_fixture.hpp"

namespace zel {
namespace {

class MenuRecipes : public test::MenuFixture {
 protected:
  void SetUp() override {
    sql("INSERT INTO menu_categories (id, name) VALUES ('c', 'Plats');"
        "INSERT INTO menu_items (id, category_id, name, price, created_at) VALUES ('m', 'c', 'Pizza', 10, 't');"
        "INSERT INTO stock_items (id, name, unit, mode, created_at) VALUES ('farine', 'Farine', 'kg', "
        "'ingredient', 't'), ('tomate', 'Tomate', 'unite', 'simple', 't')");
  }
  test::HttpResponse set_line(const std::string& body, const std::string& item = "m") {
    return send("POST", "/api/menu/items/" + item + "/recipe", body);
  }
  // Sorting by stock item keeps the order predictable when the line ids are generated: farine
  // comes before tomate. Concatenation turns the stored real into text, so a quantity of 1 reads
  // 1.0.
  std::vector<std::string> lines() {
    return rows(
        "SELECT id || '|' || stock_item_id || '|' || quantity_per_unit FROM recipe_items ORDER BY "
        "stock_item_id");
  }
};

TEST_F(MenuRecipes, OnlyPositiveQuantitiesAreStored) {
  struct Case {
    const char* quantity;
    unsigned status;
    const char* stored;  // nullptr: nothing
  };
  // Negative zero equals zero in a comparison, so it must be refused with the zeros.
  const std::vector<Case> cases = {
      {"0", 400, nullptr}, {"-1", 400, nullptr}, {"-0.0", 400, nullptr}, {"0.001", 200, "0.001"}, {"2", 200, "2.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quantity);
    // Without this, a line accepted in an earlier case could be read as the result of a refused
    // one.
    sql("DELETE FROM recipe_items");
    const auto r = set_line(std::string(R"({"stock_item_id":"farine","quantity_per_unit":)") + c.quantity + "}");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.status == 200 ? R"({"ok":true})" : R"({"error":"la quantite doit etre positive"})");
    EXPECT_EQ(sql_text("SELECT quantity_per_unit FROM recipe_items"), c.stored ? c.stored : "no row");
  }
}

TEST_F(MenuRecipes, ASecondLineForTheSamePairKeepsTheFirstId) {
  ASSERT_EQ(set_line(R"({"stock_item_id":"farine","quantity_per_unit":0.2,"note":"x"})").status, 200u);
  const auto id = sql_text("SELECT id FROM recipe_items");
  EXPECT_EQ(set_line(R"({"stock_item_id":"farine","quantity_per_unit":0.3})").status, 200u);
  EXPECT_EQ(set_line(R"({"stock_item_id":"tomate","quantity_per_unit":1})").status, 200u);
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_EQ(lines()[0], id + "|farine|0.3");
  EXPECT_TRUE(events().empty());
}

TEST_F(MenuRecipes, ALineNamingNothingStoresNothing) {
  // Each pair breaks one foreign key and keeps the other valid: first the stock item is unknown,
  // then the dish.
  for (const auto& [item, stock] : {std::pair{"m", "ghost"}, std::pair{"ghost", "farine"}}) {
    SCOPED_TRACE(std::string(item) + " " + stock);
    const auto r = set_line(std::string(R"({"stock_item_id":")") + stock + R"(","quantity_per_unit":1})", item);
    EXPECT_EQ(r.status, 500u);
    EXPECT_NE(r.body.find("FOREIGN KEY constraint failed"), std::string::npos);
  }
  EXPECT_TRUE(lines().empty());
}

TEST_F(MenuRecipes, TheRecipeListsEachLineWithItsStockItem) {
  // r2 is inserted before r1, so the expected order of the reply cannot come from insertion order.
  sql("INSERT INTO recipe_items (id, menu_item_id, stock_item_id, quantity_per_unit) VALUES "
      "('r2', 'm', 'tomate', 3), ('r1', 'm', 'farine', 0.25)");
  const auto r = client.get("/api/menu/items/m/recipe", admin);
  ASSERT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, R"([{"id":"r1","menu_item_id":"m","stock_item_id":"farine","quantity_per_unit":0.25,)"
                    R"("stock_item_name":"Farine","unit":"kg"},)"
                    R"({"id":"r2","menu_item_id":"m","stock_item_id":"tomate","quantity_per_unit":3.0,)"
                    R"("stock_item_name":"Tomate","unit":"unite"}])");
  // An unknown dish reads as an empty list, not as an error.
  EXPECT_EQ(client.get("/api/menu/items/ghost/recipe", admin).body, "[]");

  // A deleted stock item takes its lines with it.
  sql("DELETE FROM stock_items WHERE id = 'tomate'");
  EXPECT_EQ(client.get("/api/menu/items/m/recipe", admin).json().size(), 1u);
}

TEST_F(MenuRecipes, DeletionNeedsBothIds) {
  sql("INSERT INTO recipe_items (id, menu_item_id, stock_item_id, quantity_per_unit) VALUES "
      "('r1', 'm', 'farine', 1), ('r2', 'm', 'tomate', 1)");
  // The first target pairs a real stock item with an unknown dish, and r1 must survive it. The
  // last one repeats a deletion already done. Both still answer ok, so the rows left are the real
  // check.
  for (const char* target :
       {"/api/menu/items/other/recipe/farine", "/api/menu/items/m/recipe/tomate", "/api/menu/items/m/recipe/tomate"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(send("DELETE", target, "").body, R"({"ok":true})");
  }
  EXPECT_EQ(lines(), std::vector<std::string>{"r1|farine|1.0"});
}

}  // namespace
}  // namespace zel
