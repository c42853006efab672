/*
 * Checks /api/dashboard/stock-alerts: which items enter the three lists, how the lists are ordered
 * and cut, and which movements and losses belong to the day. Rows go in by SQL, panel() fetches
 * the answer, and the tests compare list sizes, names or sums. The day starts at local midnight,
 * included, and ends at the next one, excluded.
 */
#include <gtest/gtest.h>

#include "support/report_fixture.hpp"

namespace zel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class DashboardStock : public test::ReportFixture {
 protected:
  // The name is bound as the id as well, so it has to be unique among the items present.
  void item(const std::string& name, double quantity, double threshold, const std::string& mode = "simple") {
    sql("INSERT INTO stock_items (id, name, quantity, min_threshold, mode, created_at) VALUES (?, ?, ?, ?, ?, 't')",
        name, name, quantity, threshold, mode);
  }
  static std::vector<std::string> names(const json& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) out.push_back(line["name"]);
    return out;
  }
  json panel() { return get("/api/dashboard/stock-alerts"); }
};

TEST_F(DashboardStock, EachListAtItsBoundaries) {
  struct Case {
    const char* name;
    double quantity;
    double threshold;
    const char* mode;
    bool critical;
    bool out;
    bool shortage;
  };
  // An item is critical from just above 0 up to its threshold, 5 of 5 included, and out of stock
  // at 0 or below, so it is never in both lists. Shortages take ingredients at or below the
  // threshold, used up or not, and overlap the other two: the used up ingredient is both out and
  // short.
  const std::vector<Case> cases = {
      {"below", 2, 5, "simple", true, false, false},
      {"at threshold", 5, 5, "simple", true, false, false},
      {"above", 5.5, 5, "simple", false, false, false},
      {"used up", 0, 5, "simple", false, true, false},
      {"negative", -1, 0, "simple", false, true, false},
      {"no threshold", 0.5, 0, "simple", false, false, false},
      {"used up ingredient", 0, 3, "ingredient", false, true, true},
      {"short ingredient", 1, 3, "ingredient", true, false, true},
      {"ingredient at threshold", 3, 3, "ingredient", true, false, true},
      {"ingredient enough", 4, 3, "ingredient", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sql("DELETE FROM stock_items");
    item(c.name, c.quantity, c.threshold, c.mode);
    const auto reply = panel();
    EXPECT_EQ(reply["critical_stock"].size(), c.critical ? 1u : 0u);
    EXPECT_EQ(reply["out_of_stock_items"].size(), c.out ? 1u : 0u);
    EXPECT_EQ(reply["ingredient_shortages"].size(), c.shortage ? 1u : 0u);
  }
}

TEST_F(DashboardStock, ListsAreOrderedAndCappedAtTen) {
  // Quantity 0.5 against a threshold of 0.5 + i makes c112 lack 12 and c101 lack 1. The critical
  // list puts c112 first and is cut after ten, dropping c102 and c101. Adding 100 gives the names
  // equal length, so that their text order follows the number.
  for (int i = 1; i <= 12; ++i) item("c" + std::to_string(100 + i), 0.5, 0.5 + i, i % 2 ? "ingredient" : "simple");
  // Inserted from out115 down to out101, with -15 as the lowest quantity. The list still starts at
  // out101, so it follows neither insertion nor the deepest deficit.
  for (int i = 15; i >= 1; --i) item("out" + std::to_string(100 + i), -i, 0);
  const auto reply = panel();
  EXPECT_EQ(names(reply["critical_stock"]),
            (std::vector<std::string>{"c112", "c111", "c110", "c109", "c108", "c107", "c106", "c105", "c104", "c103"}));
  EXPECT_EQ(names(reply["out_of_stock_items"]),
            (std::vector<std::string>{"out101", "out102", "out103", "out104", "out105", "out106", "out107", "out108",
                                      "out109", "out110"}));
  // The odd i are the ingredients. The items below zero are of mode simple and stay out although
  // they are below their threshold.
  EXPECT_EQ(names(reply["ingredient_shortages"]),
            (std::vector<std::string>{"c111", "c109", "c107", "c105", "c103", "c101"}));
  EXPECT_EQ(reply["critical_stock"][0].dump(), R"({"id":"c112","min_threshold":12.5,"name":"c112","quantity":0.5})");
}

TEST_F(DashboardStock, ConsumptionAndWasteWithinTheLocalDay) {
  item("riz", 10, 0);
  int n = 0;
  const auto movement = [&](const std::string& type, double quantity, const std::string& at_text) {
    sql("INSERT INTO stock_movements (id, stock_item_id, movement_type, quantity, created_at) VALUES ('mv" +
            std::to_string(++n) + "', 'riz', ?, ?, ?)",
        type, quantity, at_text);
  };
  // Only sortie counts, and by its size whatever the sign: 3 + 2 = 5, where a plain sum would give
  // 1. The -2 sits on the last microsecond of the day; the 100 and the 1000 lie just outside it.
  movement("sortie", 3, at(0us));
  movement("sortie", -2, at(24h - 1us));
  movement("perte", 7, at(1h));
  movement("entree", 11, at(1h));
  movement("ajustement", 13, at(1h));
  movement("sortie", 100, at(-1us));
  movement("sortie", 1000, at(24h));
  const auto loss = [&](const std::string& id, double cost, const std::string& at_text) {
    sql("INSERT INTO loss_records (id, loss_type, label, estimated_cost, created_at) VALUES (?, 'casse', 'x', ?, ?)",
        id, cost, at_text);
  };
  // 250 + 1000.5 = 1250.5 from two records. The perte movement above adds nothing, as waste is
  // taken from loss_records.
  loss("start", 250, at(0us));
  loss("during", 1000.5, at(12h));
  loss("end", 4000, at(24h));
  loss("before", 8000, at(-1us));
  const auto reply = panel();
  EXPECT_EQ(reply["daily_consumption"], 5.0);
  EXPECT_EQ(reply["waste_summary"].dump(), R"({"count":2,"estimated_cost":1250.5})");
}

// The stored texts as the program writes them, by hand: local midnight of the 7th is 21:00 UTC.
TEST_F(DashboardStock, TheDayTakesALossAtItsFirstInstantAndNotOneAtItsEnd) {
  struct Case {
    const char* created_at;
    bool in_the_day;
  };
  // The fraction is absent or differs in length from text to text. Compared as text the order
  // still holds, because '+' sorts before '.': 21:00:00+00:00 comes before 21:00:00.001+00:00.
  const Case cases[] = {
      {"2026-03-06T20:59:59.999999+00:00", false}, {"2026-03-06T21:00:00+00:00", true},
      {"2026-03-06T21:00:00.001+00:00", true},     {"2026-03-07T20:59:59.999+00:00", true},
      {"2026-03-07T21:00:00+00:00", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.created_at);
    // The id l is used again in the next case, and an older row would add to the count.
    sql("DELETE FROM loss_records");
    sql(std::string("INSERT INTO loss_records (id, loss_type, label, estimated_cost, created_at) VALUES ('l', "
                    "'casse', 'x', 10, '") +
        c.created_at + "')");
    EXPECT_EQ(panel()["waste_summary"]["count"], c.in_the_day ? 1 : 0);
  }
}

}  // namespace
}  // namespace zel
