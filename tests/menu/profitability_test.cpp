/*
 * Tests the profitability report, which joins each dish's recipe cost with its sales over a
 * period. Helpers build dishes, priced recipe lines and orders of a chosen age, and the tests
 * fetch the report as admin. They cover the figures per dish, which sales count, how the days
 * parameter sets the start of the period, and the order of the rows. Sales are dated from the
 * fixture's clock, so the edges of the period can be hit exactly.
 */
#include <gtest/gtest.h>

#include "support/menu_fixture.hpp"

namespace zel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class MenuProfitability : public test::MenuFixture {
 protected:
  void SetUp() override { sql("INSERT INTO menu_categories (id, name) VALUES ('c', 'Plats')"); }

  void dish(const std::string& id, const std::string& name, const std::string& price,
            const std::string& status = "disponible") {
    // The price is pasted in as a literal, so it must be valid SQL such as "-4"; the other values
    // are bound.
    sql("INSERT INTO menu_items (id, category_id, name, price, status, created_at) VALUES (?, 'c', ?, " + price +
            ", ?, 't')",
        id, name, status);
  }
  // A stock item at that purchase price ("NULL": unknown) and one recipe line using it.
  void ingredient(const std::string& item, const std::string& quantity, const std::string& purchase_price) {
    // A fresh id per call lets one dish have several lines, each with a stock item of its own.
    const auto stock = "s" + std::to_string(++stock_count_);
    // Numbers come as text: the columns' REAL affinity stores them as numbers.
    sql("INSERT INTO stock_items (id, name, purchase_price, created_at) VALUES (?1, ?1, NULLIF(?2, 'NULL'), 't')",
        stock, purchase_price);
    sql("INSERT INTO recipe_items (id, menu_item_id, stock_item_id, quantity_per_unit) VALUES (?1, ?2, ?1, ?3)", stock,
        item, quantity);
  }
  // An order created `age` before now, holding one line.
  void sale(const std::string& item, const std::string& price, int quantity, std::chrono::microseconds age,
            const std::string& order_status = "paid", const std::string& line_status = "served") {
    // One id serves as order id, order number and line id, which works because each order holds a
    // single line.
    const auto order = "o" + std::to_string(++order_count_);
    // A negative age puts the sale ahead of the clock.
    const auto at = to_rfc3339(clock->now() - age);
    sql("INSERT INTO orders (id, order_number, source, status, created_at, updated_at) "
        "VALUES (?1, ?1, 'serveur', ?2, ?3, ?3)",
        order, order_status, at);
    sql("INSERT INTO order_items (id, order_id, menu_item_id, name_snapshot, price_snapshot, quantity, status, "
        "created_at) VALUES (?1, ?1, ?2, 'x', ?3, ?4, ?5, ?6)",
        order, item, price, quantity, line_status, at);
  }
  json report(const std::string& query = "") {
    const auto r = client.get("/api/menu/profitability" + query, admin);
    EXPECT_EQ(r.status, 200u) << r.body;
    return r.json();
  }
  std::vector<std::string> names(const std::string& query = "") {
    std::vector<std::string> out;
    for (const auto& row : report(query)) out.push_back(row["name"]);
    return out;
  }

 private:
  // The counters go on rising when a test empties the tables between cases, so ids do not repeat
  // within a test.
  int stock_count_ = 0;
  int order_count_ = 0;
};

TEST_F(MenuProfitability, CostMarginAndSalesOfEachDish) {
  struct Case {
    const char* name;
    const char* price;
    std::vector<std::pair<const char*, const char*>> lines;  // quantity, purchase price
    std::vector<std::pair<const char*, int>> sales;          // price snapshot, quantity
    const char* expected;                                    // the members after the id and name
  };
  // Unit cost is the sum of quantity times purchase price: 0.2 x 15 + 1 x 2 = 5, which leaves a
  // margin of 5 on a price of 10, or 50 percent. One unknown purchase price makes the whole cost
  // null, as does having no recipe, but quantity and revenue are still given. A price of zero or
  // below gives 0.0 percent.
  const std::vector<Case> cases = {
      {"no recipe",
       "10",
       {},
       {{"10", 2}},
       R"("price":10.0,"unit_cost":null,"margin":null,"margin_percent":null,"quantity_sold":2,"revenue":20.0,)"
       R"("total_cost":null,"total_margin":null)"},
      {"unpriced line",
       "10",
       {{"1", "4"}, {"2", "NULL"}},
       {},
       R"("price":10.0,"unit_cost":null,"margin":null,"margin_percent":null,"quantity_sold":0,"revenue":0.0,)"
       R"("total_cost":null,"total_margin":null)"},
      {"two lines",
       "10",
       {{"0.2", "15"}, {"1", "2"}},
       {},
       R"("price":10.0,"unit_cost":5.0,"margin":5.0,"margin_percent":50.0,"quantity_sold":0,"revenue":0.0,)"
       R"("total_cost":0.0,"total_margin":0.0)"},
      {"free dish",
       "0",
       {{"1", "2"}},
       {},
       R"("price":0.0,"unit_cost":2.0,"margin":-2.0,"margin_percent":0.0,"quantity_sold":0,"revenue":0.0,)"
       R"("total_cost":0.0,"total_margin":0.0)"},
      {"negative price",
       "-4",
       {{"1", "1"}},
       {},
       R"("price":-4.0,"unit_cost":1.0,"margin":-5.0,"margin_percent":0.0,"quantity_sold":0,"revenue":0.0,)"
       R"("total_cost":0.0,"total_margin":0.0)"},
      {"unrounded",
       "3",
       {{"1", "1"}},
       {},
       R"("price":3.0,"unit_cost":1.0,"margin":2.0,"margin_percent":66.66666666666666,"quantity_sold":0,)"
       R"("revenue":0.0,"total_cost":0.0,"total_margin":0.0)"},
      {"sold",
       "10",
       {{"1", "5"}},
       {{"10", 3}, {"8", 1}},
       R"("price":10.0,"unit_cost":5.0,"margin":5.0,"margin_percent":50.0,"quantity_sold":4,"revenue":38.0,)"
       R"("total_cost":20.0,"total_margin":18.0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Order and recipe lines go first, since they name the orders, stock items and dishes deleted
    // after them.
    sql("DELETE FROM order_items; DELETE FROM orders; DELETE FROM recipe_items; DELETE FROM stock_items; "
        "DELETE FROM menu_items");
    dish("m", c.name, c.price);
    for (const auto& [quantity, purchase] : c.lines) ingredient("m", quantity, purchase);
    // Revenue uses the price on each line, not the current one: 3 x 10 + 1 x 8 = 38. Cost is 4 x 5
    // = 20, so the total margin is 18.
    for (const auto& [price, quantity] : c.sales) sale("m", price, quantity, 1h);
    EXPECT_EQ(client.get("/api/menu/profitability", admin).body,
              std::string(R"([{"menu_item_id":"m","name":")") + c.name + R"(",)" + c.expected + "}]");
  }
}

// Quantities are powers of ten, so the digits of the total show which sales counted: 1 + 10 + 1000
// = 1011. Only the cancelled order is left out; a cancelled line in a paid order still counts.
TEST_F(MenuProfitability, SalesCountEveryOrderButCancelledOnes) {
  dish("m", "Mafe", "10");
  sale("m", "10", 1, 1h, "draft", "pending");
  sale("m", "10", 10, 1h, "paid", "cancelled");
  sale("m", "10", 100, 1h, "cancelled", "served");
  sale("m", "10", 1000, 1h, "kitchen_accepted", "preparing");
  // A line whose dish is gone, added to the first order made above. It must add to no dish's
  // total.
  sql("INSERT INTO order_items (id, order_id, menu_item_id, name_snapshot, price_snapshot, created_at) VALUES "
      "('gone', 'o1', NULL, 'old', 5, 't')");
  EXPECT_EQ(report()[0]["quantity_sold"], 1011);
}

TEST_F(MenuProfitability, ThePeriodStartsDaysBeforeNowToTheMicrosecond) {
  dish("m", "Mafe", "10");
  sale("m", "10", 1, 24h);
  // One microsecond past the edge is out, while exactly 24 hours is in; a total of 11 would mean
  // that the start had been rounded.
  sale("m", "10", 10, 24h + 1us);
  EXPECT_EQ(report("?days=1")[0]["quantity_sold"], 1);
}

// The sales are 5, 20 and 60 days old and 12 hours ahead, worth 1, 10, 100 and 1000. Thirty days
// therefore gives 1011, seven 1001 and ninety 1111. The period has no upper end: with 0 it starts
// now and holds only the sale ahead of the clock, and with -1 it starts tomorrow and holds none.
TEST_F(MenuProfitability, DaysIsASignedDecimalElseThirty) {
  dish("m", "Mafe", "10");
  sale("m", "10", 1, 5 * 24h);
  sale("m", "10", 10, 20 * 24h);
  sale("m", "10", 100, 60 * 24h);
  sale("m", "10", 1000, -12h);  // stamped ahead of the clock
  struct Case {
    const char* query;
    int sold;
  };
  // Besides text that is not a whole number, values too large for 64 bits and starts outside the
  // years 1 to 9999 fall back to thirty days. A repeated parameter gives 90 here, not the
  // unreadable value before it.
  const std::vector<Case> cases = {
      {"", 1011},
      {"?days=", 1011},
      {"?days=abc", 1011},
      {"?days=%ZZ", 1011},
      {"?days=1.5", 1011},
      {"?days=+7", 1011},  // a plain plus is a space
      {"?days=%2B7", 1001},
      {"?days=007", 1001},
      {"?days=7", 1001},
      {"?days=90", 1111},
      {"?days=0", 1000},
      {"?days=-1", 0},
      {"?days=abc&days=90", 1111},
      {"?other=1&days=7", 1001},
      {"?days=739000", 1111},    // early in the year 0002
      {"?days=800000", 1011},    // before the year 0001
      {"?days=-2900000", 0},     // in the year 9966
      {"?days=-3000000", 1011},  // after the year 9999
      {"?days=106751991167", 1011},
      {"?days=9223372036854775807", 1011},
      {"?days=-9223372036854775808", 1011},
      {"?days=99999999999999999999", 1011},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(report(c.query)[0]["quantity_sold"], c.sold);
  }
}

// Dishes with a known cost come first by total margin, highest first, and equal margins go by
// name. Dishes without a recipe follow by name in byte order: capitals before small letters, then
// "~", then the accented letter, whose first byte is 0xC3.
TEST_F(MenuProfitability, KnownMarginsFirstGreatestFirstThenUnknownCostsByName) {
  dish("loss", "Perte", "1");
  ingredient("loss", "1", "3");
  sale("loss", "1", 1, 1h);  // total margin -2
  dish("zero", "Neutre", "5");
  ingredient("zero", "1", "1");  // no sales: total margin 0
  dish("gain", "Gain", "10");
  ingredient("gain", "1", "1");
  sale("gain", "10", 1, 1h);  // total margin 9
  // Created after Gain but expected before it, so the tie cannot be settled by order of insertion.
  dish("tie", "Egal", "10");
  ingredient("tie", "1", "1");
  sale("tie", "10", 1, 1h);  // also 9, and before Gain by name
  dish("u1", "b", "1");
  dish("u2", "A", "1");
  // The literal is split because a hex escape takes in each hex digit that follows, and the "c" of
  // "clair" is one.
  dish("u3",
       "\xc3\x89"
       "clair",
       "1");
  dish("u4", "a", "1");
  // The only status that keeps a dish out of the report; the four below stay in it.
  dish("hidden", "Cache", "1", "cache");
  for (const char* status : {"indisponible", "menu_du_jour", "en_rupture", "bientot_disponible"}) {
    dish(status, std::string("~") + status, "1", status);
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"Egal", "Gain", "Neutre", "Perte", "A", "a", "b", "~bientot_disponible",
                                               "~en_rupture", "~indisponible", "~menu_du_jour",
                                               "\xc3\x89"
                                               "clair"}));
}

}  // namespace
}  // namespace zel
