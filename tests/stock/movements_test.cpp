/*
 * Posts stock movements and reads back the journal and the alert list. An accepted movement has
 * four effects: a journal row, a new level, an activity line and a "stock.updated" event. The
 * tests check that they come together, and that a refused movement has none of them. Taking the
 * events also empties the kept ones, so a test takes them before a step whose own events it wants
 * to count. Where the journal's order matters, the clock is moved between movements or the rows
 * are given their own times.
 */
#include <gtest/gtest.h>

#include <set>

#include <fmt/format.h>

#include "stock/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

// move() leaves the status to its caller, while list() expects success and reads as a serveur, a
// role that may see the journal.
class StockMovements : public StockRoom {
 protected:
  HttpResponse move(const std::string& id, const json& body, const HeaderList& headers) {
    return send("POST", "/api/stock/items/" + id + "/movements", body, headers);
  }
  json list(const std::string& query = "") {
    const auto r = get("/api/stock/movements" + query, staff_member("serveur").headers);
    EXPECT_EQ(r.status, 200u) << r.body;
    return r.json();
  }
};

TEST_F(StockMovements, RefusalsComeInTheirOrderAndWriteNothing) {
  const auto id = item({.name = "Farine", .quantity = 10});
  const auto chef = staff_member("chef_service");
  struct Case {
    std::string name;
    HeaderList headers;
    json body;
    unsigned status;
    std::string reply;
  };
  auto body = [](const std::string& type, double quantity) {
    return json{{"movement_type", type}, {"quantity", quantity}};
  };
  // Several cases are wrong in more than one way, to show which check comes first. The
  // chef_service body has a bad type and a negative quantity but gets 403, so the role precedes
  // both; "retour" with -1 reports the type, so the type precedes the quantity. Zero is refused
  // for an adjustment as well, so that movement cannot set a level to exactly 0.
  const std::vector<Case> cases = {
      {"no token", {}, body("entree", 1), 401, kUnauthorized},
      {"chef_service", chef.headers, body("bogus", -1), 403, kForbidden},
      {"type before quantity", gerant.headers, body("retour", -1), 400, R"({"error":"type de mouvement invalide"})"},
      {"capital", gerant.headers, body("Entree", 1), 400, R"({"error":"type de mouvement invalide"})"},
      {"blank", gerant.headers, body(" entree", 1), 400, R"({"error":"type de mouvement invalide"})"},
      {"zero", gerant.headers, body("entree", 0), 400, R"({"error":"la quantite doit etre positive"})"},
      {"negative", gerant.headers, body("sortie", -1), 400, R"({"error":"la quantite doit etre positive"})"},
      {"zero adjustment", admin.headers, body("ajustement", 0), 400, R"({"error":"la quantite doit etre positive"})"},
      {"past the bound", admin.headers, body("entree", 1.5e9), 400, kQuantityRefused},
      {"long reason",
       admin.headers,
       {{"movement_type", "entree"}, {"quantity", 1}, {"reason", std::string(1001, 'r')}},
       400,
       R"j({"error":"texte trop long : reason (1000 caracteres au plus)"})j"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = move(id, c.body, c.headers);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.reply);
  }
  EXPECT_EQ(count("stock_movements"), 0);
  EXPECT_EQ(count("activity_log"), 0);
  // The level is still the starting 10 after all the refusals.
  EXPECT_EQ(level(id), 10);
  EXPECT_TRUE(take_events().empty());
}

// "entree" adds, "sortie" and "perte" subtract, and "ajustement" replaces the level: 30 adjusted
// by 12 becomes 12. A level may fall below zero, as 3 - 5 = -2. It is low at or under the
// threshold: 10 - 6 = 4 with a threshold of 4 is low, while 0.001 over a threshold of 0 is not.
TEST_F(StockMovements, EachTypeMovesTheLevelAndAnnouncesIt) {
  struct Case {
    std::string type;
    double start;
    double threshold;
    double quantity;
    double after;
    bool low;
  };
  const std::vector<Case> cases = {
      {"entree", 10, 2, 5, 15, false},      {"sortie", 3, 0, 5, -2, true},         {"perte", 10, 4, 6, 4, true},
      {"ajustement", 30, 5, 12, 12, false}, {"entree", 0, 0, 0.001, 0.001, false}, {"ajustement", 1, 3, 3, 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + " " + std::to_string(c.start));
    // A new item for each case, so the journal filtered by its id holds exactly one row.
    const auto id = item({.name = "Lait", .quantity = c.start, .min_threshold = c.threshold});
    const auto r = move(id, {{"movement_type", c.type}, {"quantity", c.quantity}}, gerant.headers);
    ASSERT_EQ(r.status, 200u) << r.body;
    // The reply is the item with its new level.
    EXPECT_EQ(r.json()["id"], id);
    EXPECT_EQ(r.json()["quantity"], c.after);
    EXPECT_EQ(level(id), c.after);
    const auto journal = list("?stock_item_id=" + id);
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0]["movement_type"], c.type);
    // The journal keeps the quantity as sent, not the change in level: the adjustment from 30 is
    // recorded as 12, not -18.
    EXPECT_EQ(journal[0]["quantity"], c.quantity);
    EXPECT_EQ(journal[0]["created_by_user_id"], gerant.id);

    const auto events = take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, "stock.updated");
    EXPECT_EQ(events[0].table_id, std::nullopt);
    // The name and the low flag are present only when the level is low; otherwise both keys are
    // absent, rather than low being false.
    const auto expected = c.low ? json{{"stock_item_id", id}, {"name", "Lait"}, {"quantity", c.after}, {"low", true}}
                                : json{{"stock_item_id", id}, {"quantity", c.after}};
    // Compared as text because json equality treats 15 and 15.0 as the same number. Key order does
    // not matter, as this json type sorts its keys.
    EXPECT_EQ(events[0].data.dump(), expected.dump());
    // Picked by rowid, since the clock stands still in this loop and the activity lines share one
    // time.
    EXPECT_EQ(sql_text("SELECT action || ' ' || module || ' ' || detail || ' ' || user_id FROM activity_log "
                       "ORDER BY rowid DESC LIMIT 1"),
              "stock." + c.type + " stock Lait " + gerant.id);
  }
}

TEST_F(StockMovements, TheReasonIsKeptAsGivenAndAnUnknownItemWritesNothing) {
  const auto id = item({.name = "Sucre", .quantity = 1});
  ASSERT_EQ(move(id, {{"movement_type", "entree"}, {"quantity", 1}}, gerant.headers).status, 200u);
  // Without a step of the clock the three movements would share a time and their order in the list
  // would not be settled.
  tick();
  ASSERT_EQ(move(id, {{"movement_type", "entree"}, {"quantity", 1}, {"reason", ""}}, gerant.headers).status, 200u);
  tick();
  ASSERT_EQ(move(id, {{"movement_type", "entree"}, {"quantity", 1}, {"reason", nullptr}}, gerant.headers).status, 200u);
  const auto journal = list();
  ASSERT_EQ(journal.size(), 3u);
  // Newest first: index 0 is the null reason, 1 the empty one and 2 the one left out. An empty
  // reason is not turned into null.
  EXPECT_EQ(journal[0]["reason"], nullptr);
  EXPECT_EQ(journal[1]["reason"], "");
  EXPECT_EQ(journal[2]["reason"], nullptr);
  // Drops the events of the three accepted movements, so the last check sees only what the failed
  // one published.
  take_events();

  // There is no 404 here: the unknown id fails on the foreign key and gives 500. The counts stay
  // at 3, so nothing of the attempt remains.
  const auto r = move("nowhere", {{"movement_type", "entree"}, {"quantity", 1}}, gerant.headers);
  EXPECT_EQ(r.status, 500u);
  EXPECT_NE(r.body.find("FOREIGN KEY constraint failed"), std::string::npos) << r.body;
  EXPECT_EQ(count("stock_movements"), 3);
  EXPECT_EQ(count("activity_log"), 3);
  EXPECT_TRUE(take_events().empty());
}

TEST_F(StockMovements, TheListKeepsTheHundredNewestAndAnEmptyFilterStillFilters) {
  const auto a = item({.name = "A"});
  const auto b = item({.name = "B"});
  auto connection = server.state().pool->acquire();
  // One row a second, each with its index as quantity, so that a quantity tells which row it is.
  // Even indexes go to A and odd ones to B, 75 each; the last, 149, is B's at 10:02:29.
  for (int i = 0; i < 150; ++i) {
    db::exec(connection.db(),
             "INSERT INTO stock_movements (id, stock_item_id, movement_type, quantity, created_at) "
             "VALUES (?, ?, 'entree', ?, ?)",
             new_id(), i % 2 == 0 ? a : b, static_cast<double>(i),
             fmt::format("2026-03-14T10:{:02}:{:02}Z", i / 60, i % 60));
  }
  const auto all = list();
  ASSERT_EQ(all.size(), 100u);
  EXPECT_EQ(all.front()["quantity"], 149.0);
  // 150 rows cut to the 100 newest leaves 149 down to 50.
  EXPECT_EQ(all.back()["quantity"], 50.0);
  EXPECT_EQ(all.front().size(), 7u);

  const auto of_b = list("?stock_item_id=" + b);
  ASSERT_EQ(of_b.size(), 75u);
  EXPECT_EQ(of_b.front()["quantity"], 149.0);
  // An empty id is a filter that matches no item, not a missing filter. When the parameter is
  // repeated, the last one counts, so the next line gets A's 75 rows.
  EXPECT_EQ(list("?stock_item_id=").size(), 0u);
  EXPECT_EQ(list("?stock_item_id=nowhere&stock_item_id=" + a).size(), 75u);
  EXPECT_EQ(get("/api/stock/movements", {}).status, 401u);
}

// Sorted by level minus threshold: "negatif" is at -1 - 2 = -3, "sous" at 1 - 2 = -1, and "egal"
// and "zero" at 0. "au-dessus", at +0.5, is left out.
TEST_F(StockMovements, TheAlertListHoldsItemsAtOrUnderTheirThresholdFurthestFirst) {
  item({.name = "au-dessus", .quantity = 5.5, .min_threshold = 5});
  item({.name = "egal", .quantity = 5, .min_threshold = 5});
  item({.name = "negatif", .quantity = -1, .min_threshold = 2});
  item({.name = "zero", .quantity = 0, .min_threshold = 0});
  item({.name = "sous", .quantity = 1, .min_threshold = 2});
  const auto r = get("/api/stock/alerts", staff_member("livreur").headers);
  ASSERT_EQ(r.status, 200u);
  std::vector<std::string> names;
  for (const auto& i : r.json()) names.push_back(i["name"]);
  // Must stop the test on a mismatch, because the lines below index into the list.
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], "negatif");
  EXPECT_EQ(names[1], "sous");
  // These two tie at a distance of 0, so they are compared as a set, without relying on their
  // order.
  EXPECT_EQ(std::set<std::string>(names.begin() + 2, names.end()), (std::set<std::string>{"egal", "zero"}));
  EXPECT_EQ(get("/api/stock/alerts", {}).status, 401u);
}

}  // namespace
}  // namespace zel::test
