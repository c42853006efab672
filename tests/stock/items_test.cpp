/*
 * Drives the stock item endpoints over HTTP: creating, listing, updating and deleting, with their
 * defaults, limits and role checks. Items come about in two ways: created() posts them as a
 * manager would, while the fixture's item() inserts a row by SQL, without the endpoint's checks
 * and defaults. After a request the tests look at the reply and often at the tables too, since a
 * refusal must leave no row or changed field behind. The deletion test also goes through the
 * movement, loss and inventory endpoints, to have rows that refer to the item.
 */
#include <gtest/gtest.h>

#include "stock/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

// Sends requests on top of the shared stock fixture. create() takes the headers to use and leaves
// the status to the caller; created() and update() act as the gerant.
class StockItems : public StockRoom {
 protected:
  HttpResponse create(const json& body, const HeaderList& headers) {
    return send("POST", "/api/stock/items", body, headers);
  }
  json created(const json& body) {
    const auto r = create(body, gerant.headers);
    // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and cannot stand in a
    // function that returns one.
    EXPECT_EQ(r.status, 200u) << r.body;
    return r.json();
  }
  HttpResponse update(const std::string& id, const json& body) {
    return send("PATCH", "/api/stock/items/" + id, body, gerant.headers);
  }
};

TEST_F(StockItems, ANameAloneTakesEveryDefaultAndAnInitialLevelWritesNoMovement) {
  const auto r = create({{"name", "Farine"}}, admin.headers);
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto item = r.json();
  // The reply is compared as text, which also fixes the order of the keys, the 0.0 form of whole
  // numbers and the nulls written out. Both dates are the fixture clock's start, since nothing has
  // moved it.
  EXPECT_EQ(r.body, R"({"id":")" + item["id"].get<std::string>() +
                        R"(","name":"Farine","category":null,"unit":"unite","quantity":0.0,"min_threshold":0.0,)"
                        R"("purchase_price":null,"supplier":null,"entry_date":"2026-03-14T10:00:00+00:00",)"
                        R"("expiry_date":null,"mode":"simple","linked_menu_item_id":null,)"
                        R"("created_at":"2026-03-14T10:00:00+00:00"})");

  // An empty name is accepted, a null price is the same as none, and the integer 12 comes back as
  // a real number.
  const auto stocked = created({{"name", ""}, {"quantity", 12}, {"purchase_price", nullptr}, {"mode", "ingredient"}});
  EXPECT_EQ(stocked["quantity"], 12.0);
  EXPECT_EQ(stocked["purchase_price"], nullptr);
  EXPECT_EQ(stocked["mode"], "ingredient");
  // Stored as given: blanks, a negative level and price.
  const auto odd = created({{"name", "  "}, {"quantity", -3}, {"purchase_price", -1.5}, {"category", ""}});
  EXPECT_EQ(odd["name"], "  ");
  EXPECT_EQ(odd["quantity"], -3.0);
  EXPECT_EQ(odd["purchase_price"], -1.5);
  EXPECT_EQ(odd["category"], "");
  // Three items were created, two of them with a level, yet a starting level is not a movement: no
  // journal row, no activity line and no event.
  EXPECT_EQ(count("stock_movements"), 0);
  EXPECT_EQ(count("activity_log"), 0);
  EXPECT_TRUE(take_events().empty());
}

// Two layers refuse. Limits on size and length answer 400 with their own text, while a broken
// table constraint comes back as 500 with the database's message. The numeric limit holds on both
// sides of zero, so -2e9 is refused like 2e9. A text of 201 characters is one past the limit of
// 200.
TEST_F(StockItems, TheSchemaAndTheBoundsRefuseAndStoreNothing) {
  struct Case {
    std::string name;
    json body;
    unsigned status;
    std::string error;
  };
  // The overlong mode is outside the allowed list too, yet it answers 400: its length is checked
  // before the row reaches the CHECK constraint.
  const std::vector<Case> cases = {
      {"mode outside the list", {{"name", "x"}, {"mode", "plat"}}, 500, "CHECK constraint failed"},
      {"unknown dish", {{"name", "x"}, {"linked_menu_item_id", "nowhere"}}, 500, "FOREIGN KEY constraint failed"},
      {"huge quantity", {{"name", "x"}, {"quantity", 2e9}}, 400, "quantite invalide (au plus 1000000000)"},
      {"huge negative threshold", {{"name", "x"}, {"min_threshold", -2e9}}, 400, "quantite invalide"},
      {"huge price", {{"name", "x"}, {"purchase_price", 1e10}}, 400, "montant invalide"},
      {"long name", {{"name", std::string(201, 'n')}}, 400, "texte trop long : name (200 caracteres au plus)"},
      {"long unit", {{"name", "x"}, {"unit", std::string(201, 'u')}}, 400, "texte trop long : unit"},
      {"long supplier", {{"name", "x"}, {"supplier", std::string(201, 's')}}, 400, "texte trop long : supplier"},
      {"long mode", {{"name", "x"}, {"mode", std::string(201, 'm')}}, 400, "texte trop long : mode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = create(c.body, gerant.headers);
    EXPECT_EQ(r.status, c.status);
    // Searched for within the body, as several cases give only the start of the message.
    EXPECT_NE(r.body.find(c.error), std::string::npos) << r.body;
  }
  EXPECT_EQ(count("stock_items"), 0);
}

// Uppercase letters sort before lowercase ones by byte value, so "Viandes" precedes "legumes".
// Within a category the names decide. The items are created out of order, so insertion order could
// not pass.
TEST_F(StockItems, TheListPutsNoCategoryFirstThenTheEmptyOneThenBytewiseOrder) {
  for (const auto& [name, category] : std::vector<std::pair<std::string, json>>{
           {"b", "legumes"}, {"a", "Viandes"}, {"z", nullptr}, {"c", ""}, {"a", "legumes"}, {"y", nullptr}}) {
    created({{"name", name}, {"category", category}});
  }
  const auto r = get("/api/stock/items", staff_member("serveur").headers);
  ASSERT_EQ(r.status, 200u);
  std::vector<std::string> order;
  for (const auto& item : r.json()) {
    // Null is spelled out, so that an item without a category ("null/y") stays distinct from one
    // whose category is empty ("/c").
    order.push_back((item["category"].is_null() ? "null" : item["category"].get<std::string>()) + "/" +
                    item["name"].get<std::string>());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"null/y", "null/z", "/c", "Viandes/a", "legumes/a", "legumes/b"}));
}

TEST_F(StockItems, GuardsComeAfterTheBody) {
  const auto chef = staff_member("chef_cuisine");
  const auto id = item({.name = "Sel"});
  struct Case {
    std::string name;
    std::string method;
    std::string target;
    std::string body;
    HeaderList headers;
    unsigned status;
  };
  // The bodies sent here are acceptable ones and the id exists, so each status comes from the
  // missing token or the role alone.
  const std::vector<Case> cases = {
      {"list without token", "GET", "/api/stock/items", "", {}, 401},
      {"create without token", "POST", "/api/stock/items", R"({"name":"x"})", {}, 401},
      {"chef creates", "POST", "/api/stock/items", R"({"name":"x"})", chef.headers, 403},
      {"chef changes", "PATCH", "/api/stock/items/" + id, R"({"name":"x"})", chef.headers, 403},
      {"chef deletes", "DELETE", "/api/stock/items/" + id, "", chef.headers, 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = c.body.empty() ? client.request(c.method, c.target, "", c.headers)
                                  : client.send_json(c.method, c.target, c.body, c.headers);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.status == 401) {
      EXPECT_EQ(r.body, kUnauthorized);
    }
    if (c.status == 403) {
      EXPECT_EQ(r.body, kForbidden);
    }
  }
  // The one row is "Sel" under its old name: no create, change or delete took effect before its
  // refusal.
  EXPECT_EQ(count("stock_items"), 1);
  EXPECT_EQ(sql_text("SELECT name FROM stock_items"), "Sel");
}

// The four fields are name, min_threshold, purchase_price and supplier.
TEST_F(StockItems, AnUpdateChangesItsFourFieldsOnlyAndNullLeavesThemAsTheyAre) {
  const auto before = created({{"name", "Riz"},
                               {"category", "sec"},
                               {"unit", "kg"},
                               {"quantity", 4},
                               {"purchase_price", 2.5},
                               {"supplier", "Grossiste"}});
  const std::string id = before["id"];
  auto r = update(id, json::object());
  ASSERT_EQ(r.status, 200u);
  EXPECT_EQ(r.json(), before);

  // Null means "not given" here, so this request cannot clear a price or a supplier. The quantity,
  // unit, category and mode are ignored without an error; the level stays 4 although 99 was sent.
  r = update(id, {{"purchase_price", nullptr},
                  {"supplier", nullptr},
                  {"quantity", 99},
                  {"unit", "g"},
                  {"category", "x"},
                  {"mode", "simple"}});
  ASSERT_EQ(r.status, 200u);
  EXPECT_EQ(r.json(), before);

  r = update(id, {{"name", "Riz basmati"}, {"min_threshold", 1.5}, {"purchase_price", 3}, {"supplier", "Marche"}});
  ASSERT_EQ(r.status, 200u);
  // Starts from the full earlier item, so the comparison also proves that the fields not edited
  // below stayed the same.
  auto after = before;
  after["name"] = "Riz basmati";
  after["min_threshold"] = 1.5;
  after["purchase_price"] = 3.0;
  after["supplier"] = "Marche";
  EXPECT_EQ(r.json(), after);
}

TEST_F(StockItems, ARefusedUpdateLeavesEveryFieldAndAnUnknownIdIsNotFound) {
  const auto id = item({.name = "Huile", .min_threshold = 2, .purchase_price = 5});
  // Each refused body pairs a good new name with one bad field. If fields were written one by one
  // as they were checked, "Autre" would show in the row read at the end.
  auto r = update(id, {{"name", "Autre"}, {"min_threshold", 1e12}});
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(r.body, kQuantityRefused);
  r = update(id, {{"name", "Autre"}, {"purchase_price", -2e9}});
  EXPECT_EQ(r.body, R"({"error":"montant invalide"})");
  r = update(id, {{"name", "Autre"}, {"supplier", std::string(201, 's')}});
  EXPECT_EQ(r.body, R"j({"error":"texte trop long : supplier (200 caracteres au plus)"})j");
  EXPECT_EQ(sql_text("SELECT name || ' ' || min_threshold || ' ' || purchase_price FROM stock_items"), "Huile 2.0 5.0");

  r = update("nowhere", {{"name", "x"}});
  EXPECT_EQ(r.status, 404u);
  EXPECT_EQ(r.body, R"({"error":"article de stock introuvable"})");
  // An empty update of an unknown item is still a 404: having nothing to change does not skip the
  // lookup.
  r = update("nowhere", json::object());
  EXPECT_EQ(r.status, 404u);
}

TEST_F(StockItems, DeletingCascadesToMovementsRecipesAndCountsButKeepsLosses) {
  const auto id = item({.name = "Tomate", .quantity = 10});
  const auto kept = item({.name = "Oignon", .quantity = 3});
  // Parents go in first, as the recipe row refers to the dish and the dish to its category.
  sql("INSERT INTO menu_categories (id, name) VALUES ('cat', 'Plats')");
  sql("INSERT INTO menu_items (id, category_id, name, price, created_at) VALUES ('dish', 'cat', 'Salade', 5, 't')");
  sql("INSERT INTO recipe_items (id, menu_item_id, stock_item_id, quantity_per_unit) VALUES ('r', 'dish', ?, 1)", id);
  ASSERT_EQ(send("POST", "/api/stock/items/" + id + "/movements", {{"movement_type", "entree"}, {"quantity", 1}},
                 gerant.headers)
                .status,
            200u);
  ASSERT_EQ(send("POST", "/api/losses", {{"loss_type", "casse"}, {"label", "l"}, {"stock_item_id", id}}, gerant.headers)
                .status,
            200u);
  // Opened while both items exist, and after the movement and the loss, so that every kind of
  // dependent row is there before the delete.
  ASSERT_EQ(send("POST", "/api/inventories", json::object(), gerant.headers).status, 200u);

  auto r = client.request("DELETE", "/api/stock/items/" + id, "", gerant.headers);
  ASSERT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, R"({"ok":true})");
  EXPECT_EQ(count("stock_items"), 1);
  EXPECT_EQ(count("stock_movements"), 0);
  EXPECT_EQ(count("recipe_items"), 0);
  // Would list two ids if the deleted item's line were still in the count.
  EXPECT_EQ(sql_text("SELECT group_concat(stock_item_id) FROM inventory_items"), kept);
  // The loss record outlives the item with its link set to null; COALESCE turns that into text
  // that can be compared.
  EXPECT_EQ(sql_text("SELECT COALESCE(stock_item_id, 'NULL') FROM loss_records"), "NULL");

  // Unlike an update, deleting an unknown id succeeds, so a repeated delete gets the same reply.
  r = client.request("DELETE", "/api/stock/items/nowhere", "", gerant.headers);
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, R"({"ok":true})");

  // Deleting the dish a stock item stands for clears the link only.
  const auto linked = created({{"name", "Salade"}, {"linked_menu_item_id", "dish"}});
  sql("DELETE FROM menu_items WHERE id = 'dish'");
  EXPECT_EQ(sql_text("SELECT COALESCE(linked_menu_item_id, 'NULL') FROM stock_items WHERE id = ?",
                     linked["id"].get<std::string>()),
            "NULL");
}

}  // namespace
}  // namespace zel::test
