/*
 * Sends values at and just past the accepted limits to the menu's HTTP routes and checks the
 * status, the error text and what the database keeps. The cases run in order against one seeded
 * dish, so the final queries show the last accepted value and prove that later refusals changed
 * nothing.
 */
#include <gtest/gtest.h>

#include "support/menu_fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

class MenuBounds : public MenuFixture {
 protected:
  void SetUp() override {
    sql("INSERT INTO menu_categories (id, name) VALUES ('cat', 'Plats'); "
        "INSERT INTO menu_items (id, category_id, name, price, status, created_at) VALUES ('d', 'cat', 'Riz', 10, "
        "'disponible', 't0')");
  }
  // Takes the fields by value so that it can add the required ones. A price given by the test is
  // kept, and 1000 is used otherwise.
  HttpResponse create(json fields) {
    fields["category_id"] = "cat";
    fields["name"] = "Plat";
    if (!fields.contains("price")) fields["price"] = 1000;
    return send("POST", "/api/menu/items", fields.dump());
  }
  HttpResponse update(const json& fields) { return send("PATCH", "/api/menu/items/d", fields.dump()); }
};

TEST_F(MenuBounds, CountedPortionsAreNoneOrZeroToAMillion) {
  struct Case {
    json portions;
    unsigned status;
  };
  // Both ends are inclusive and null means no count. The largest 64-bit integer still parses as a
  // number, so it has to be refused by the range check.
  const Case cases[] = {{nullptr, 200}, {0, 200},       {1000000, 200},
                        {-1, 400},      {1000001, 400}, {9223372036854775807LL, 400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.portions.dump());
    for (const auto& r : {create({{"quantity_available", c.portions}}), update({{"quantity_available", c.portions}})}) {
      EXPECT_EQ(r.status, c.status) << r.body;
      if (c.status == 400) {
        EXPECT_EQ(r.json()["error"], "la quantite disponible doit etre comprise entre 0 et 1000000");
      }
    }
  }
  // The seeded dish plus the three accepted creations; refused ones insert no row.
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM menu_items"), "4");
  EXPECT_EQ(sql_text("SELECT quantity_available FROM menu_items WHERE id = 'd'"), "1000000");
}

// Zero and negative prices stay as the menu allows them; only the magnitude is bounded.
TEST_F(MenuBounds, PricesOptionDeltasAndSpecialsAreBoundedAmounts) {
  struct Case {
    double amount;
    unsigned status;
  };
  // The bound is one thousand million either way, inclusive. 1e9 + 1 is exact in a double, so it
  // really lies past the limit.
  const Case cases[] = {{0, 200}, {-5, 200}, {1e9, 200}, {-1e9, 200}, {1e9 + 1, 400}, {-1e308, 400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amount);
    // The same amount goes through four routes: dish creation, dish update, option delta and daily
    // special. All must give the same verdict.
    const HttpResponse replies[] = {
        create({{"price", c.amount}}),
        update({{"price", c.amount}}),
        send("POST", "/api/menu/items/d/options",
             json{{"name", "o"}, {"option_type", "supplement"}, {"price_delta", c.amount}}.dump()),
        send("POST", "/api/menu/daily/activate",
             json{{"menu_item_id", "d"}, {"quantity_initial", 5}, {"special_price", c.amount}}.dump()),
    };
    for (const auto& r : replies) {
      EXPECT_EQ(r.status, c.status) << r.body;
      if (c.status == 400) {
        EXPECT_EQ(r.json()["error"], "montant invalide");
      }
    }
  }
  // -1e9 was the last accepted update; the two refused amounts after it left the price alone.
  EXPECT_EQ(sql_text("SELECT price FROM menu_items WHERE id = 'd'"), "-1000000000.0");
}

}  // namespace
}  // namespace zel::test
