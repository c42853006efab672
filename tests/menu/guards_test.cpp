/*
 * Checks how the menu API turns requests away and how it reads their bodies. The fixture seeds a
 * small menu, and the tests send requests against those ids: first with callers who lack the
 * right, then with malformed bodies, then with records written as JSON arrays. Refusals are judged
 * by status, body, an empty event list and a text snapshot of the tables that must read the same
 * before and after. The route table is used twice, refused and then accepted, so its order matters
 * to the second pass.
 */
#include <gtest/gtest.h>

#include "support/menu_fixture.hpp"

namespace zel {
namespace {

class MenuGuards : public test::MenuFixture {
 protected:
  // Parents go in before the rows that name them, and the ids are the ones the routes spell out,
  // so a permitted request finds its target. No daily_menu row is seeded: that table counts 0
  // until a test activates a dish.
  void SetUp() override {
    sql("INSERT INTO menu_categories (id, name) VALUES ('c', 'Plats');"
        "INSERT INTO menu_items (id, category_id, name, price, created_at) VALUES ('m', 'c', 'Pizza', 10, 't');"
        "INSERT INTO menu_item_options (id, menu_item_id, name, option_type) VALUES ('o', 'm', 'x', 'sauce');"
        "INSERT INTO menu_item_photos (id, menu_item_id, photo_path) VALUES ('p', 'm', '/media/p.jpg');"
        "INSERT INTO stock_items (id, name, created_at) VALUES ('s', 'Farine', 't');"
        "INSERT INTO recipe_items (id, menu_item_id, stock_item_id, quantity_per_unit) VALUES ('r', 'm', 's', 1)");
  }
  // Every row of the menu tables, to see that a refused request wrote nothing.
  std::string snapshot() {
    // In SQL, joining text with a NULL gives NULL, and group_concat over no rows is NULL. The seed
    // keeps one row in each concatenated table; with one of them empty from the start, the whole
    // text would be NULL and a comparison would prove nothing. COUNT(*) needs no such care. Only
    // the listed columns are watched, so a change to a description, say, would not show.
    return sql_text(
        "SELECT (SELECT group_concat(id || name || sort_order) FROM menu_categories) || '|' || "
        "(SELECT group_concat(id || name || status || price) FROM menu_items) || '|' || "
        "(SELECT group_concat(id) FROM menu_item_options) || '|' || (SELECT group_concat(id) FROM menu_item_photos)"
        " || '|' || (SELECT group_concat(id || quantity_per_unit) FROM recipe_items) || '|' || "
        "(SELECT COUNT(*) FROM daily_menu)");
  }
};

struct Route {
  const char* method;
  const char* target;
  const char* body;  // a readable body
};

// The dish goes last, since the others name it.
const std::vector<Route> kWrites = {
    {"POST", "/api/menu/categories", R"({"name":"Boissons"})"},
    {"POST", "/api/menu/items", R"({"category_id":"c","name":"Jus","price":3})"},
    {"PATCH", "/api/menu/items/m", R"({"price":12})"},
    {"POST", "/api/menu/items/m/options", R"({"name":"Piquant","option_type":"epice"})"},
    {"DELETE", "/api/menu/items/m/options/o", ""},
    {"POST", "/api/menu/items/m/photos", R"({"photo_path":"/media/q.jpg"})"},
    {"DELETE", "/api/menu/items/m/photos/p", ""},
    {"POST", "/api/menu/items/m/recipe", R"({"stock_item_id":"s","quantity_per_unit":2})"},
    {"DELETE", "/api/menu/items/m/recipe/s", ""},
    {"POST", "/api/menu/daily/activate", R"({"menu_item_id":"m","quantity_initial":5})"},
    {"DELETE", "/api/menu/daily/m", ""},
    {"GET", "/api/menu/profitability", ""},
    {"DELETE", "/api/menu/items/m", ""},
};

// Runs in two phases over the same 13 routes. The seven refused callers come first, 91 requests in
// all, while the tables must stay as seeded. Only then does a permitted role send the routes for
// real, since that pass changes and deletes the rows the first one relies on.
TEST_F(MenuGuards, OnlyAdminAndGerantWriteOrReadProfitability) {
  const auto before = snapshot();
  // No header and a made-up token both mean the caller is unknown, hence 401. A valid session with
  // another role is known but not allowed, hence 403. The sessions are opened once, before the
  // loop, and reused for each route.
  const std::vector<std::pair<test::HeaderList, unsigned>> callers = {
      {{}, 401},
      {{{"authorization", "Bearer forged"}}, 401},
      {test::new_staff_session(server.state(), "serveur"), 403},
      {test::new_staff_session(server.state(), "chef_cuisine"), 403},
      {test::new_staff_session(server.state(), "chef_service"), 403},
      {test::new_staff_session(server.state(), "caissier"), 403},
      {test::new_staff_session(server.state(), "livreur"), 403},
  };
  for (const auto& route : kWrites) {
    for (const auto& [headers, status] : callers) {
      SCOPED_TRACE(std::string(route.method) + " " + route.target + " " + std::to_string(status));
      const auto r = client.send_json(route.method, route.target, std::string(route.body), headers);
      EXPECT_EQ(r.status, status);
      // The text follows from the status alone: it names neither the route nor the role it
      // refused.
      EXPECT_EQ(r.body,
                status == 401 ? R"({"error":"non autorise"})" : R"({"error":"action non autorisee pour ce role"})");
    }
  }
  // One comparison covers all the refused requests, so a failure here says that something was
  // written but not by which route.
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(events().empty());

  const auto gerant = test::new_staff_session(server.state(), "gerant");
  for (const auto& route : kWrites) {
    SCOPED_TRACE(std::string(route.method) + " " + route.target);
    EXPECT_EQ(client.send_json(route.method, route.target, std::string(route.body), gerant).status, 200u);
  }
}

// Reading a recipe is open to roles that the test above sees refused with 403 when they write one.
TEST_F(MenuGuards, EveryStaffRoleReadsARecipeAndNoGuestDoes) {
  for (const char* role : {"serveur", "caissier", "livreur", "chef_cuisine"}) {
    SCOPED_TRACE(role);
    const auto r = client.get("/api/menu/items/m/recipe", test::new_staff_session(server.state(), role));
    EXPECT_EQ(r.status, 200u);
    // The single row is the seeded line that ties the dish to its stock item.
    EXPECT_EQ(r.json().size(), 1u);
  }
  EXPECT_EQ(client.get("/api/menu/items/m/recipe").body, R"({"error":"non autorise"})");
}

// An unreadable body is refused by the reader with what is wrong in it; nothing is written.
TEST_F(MenuGuards, AnUnreadableBodyIsRefusedWithWhatIsWrongInIt) {
  struct Case {
    const char* method;
    const char* target;
    const char* body;
    unsigned status;
    // A fragment searched for in the answer, not the whole answer.
    const char* message;
  };
  // Text that is not JSON gives 400; JSON of the wrong shape gives 422. An option sent as {} lacks
  // both name and option_type, and the expected message names the first, so the order of the
  // checks counts. Integers are strict: 20.0 is refused although it is whole. A null is refused
  // for these members of the object form, where leaving the member out is accepted for the
  // optional ones.
  const std::vector<Case> cases = {
      {"POST", "/api/menu/categories", "{}", 422, "missing field `name`"},
      {"POST", "/api/menu/items/m/options", "{}", 422, "missing field `name`"},
      {"POST", "/api/menu/items/m/options", R"({"name":"x"})", 422, "missing field `option_type`"},
      {"POST", "/api/menu/items", R"({"category_id":"c","name":"x"})", 422, "missing field `price`"},
      {"POST", "/api/menu/items", R"({"category_id":"c","name":"x","price":"3"})", 422, "price: invalid type"},
      {"POST", "/api/menu/items", R"({"category_id":"c","name":"x","price":3,"prep_time_minutes":1.5})", 422,
       "prep_time_minutes: invalid type"},
      {"POST", "/api/menu/items", R"({"category_id":"c","name":"x","price":3,"prep_time_minutes":null})", 422,
       "prep_time_minutes: invalid type"},
      {"POST", "/api/menu/items", R"({"category_id":"c","name":"x","price":3,"print_station":null})", 422,
       "print_station: invalid type"},
      {"POST", "/api/menu/items", R"({"category_id":"c","name":"x","name":"y","price":3})", 422,
       "duplicate field `name`"},
      {"PATCH", "/api/menu/items/m", R"({"quantity_available":2.5})", 422, "quantity_available: invalid type"},
      {"PATCH", "/api/menu/items/m", R"({"price":"12"})", 422, "price: invalid type"},
      {"PATCH", "/api/menu/items/m", R"({"price":1,"price":2})", 422, "duplicate field `price`"},
      {"PATCH", "/api/menu/items/m", "{", 400, "Failed to parse the request body as JSON"},
      {"POST", "/api/menu/items/m/photos", R"({"thumbnail_path":"t"})", 422, "missing field `photo_path`"},
      {"POST", "/api/menu/items/m/recipe", R"({"stock_item_id":"s","quantity_per_unit":"2"})", 422,
       "quantity_per_unit: invalid type"},
      {"POST", "/api/menu/items/m/recipe", R"({"stock_item_id":"s","quantity_per_unit":null})", 422,
       "quantity_per_unit: invalid type"},
      {"POST", "/api/menu/daily/activate", R"({"menu_item_id":"m","quantity_initial":20.0})", 422,
       "quantity_initial: invalid type"},
      {"POST", "/api/menu/daily/activate", R"({"menu_item_id":"m","quantity_initial":"20"})", 422,
       "quantity_initial: invalid type"},
      {"POST", "/api/menu/daily/activate", R"({"menu_item_id":"m","quantity_initial":20,"featured":null})", 422,
       "featured: invalid type"},
  };
  const auto before = snapshot();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " " + c.body);
    const auto r = send(c.method, c.target, c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.body.find(c.message), std::string::npos) << r.body;
    // These refusals are plain text, unlike the JSON errors for roles. Searching backwards from
    // position 0 is a prefix test, so a charset after the type is accepted, while a missing header
    // becomes empty text and fails.
    EXPECT_EQ(r.header("content-type").value_or("").rfind("text/plain", 0), 0u);
  }
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(events().empty());
}

// An array gives the members by position, so a null holds the place of an optional one and yields
// its default: print_station becomes 'cuisine' and featured 0, though the object form refuses null
// for both. Rows pile up from case to case, which is why several checks select by name. The recipe
// case names the pair seeded with quantity 1 and looks for 0.25 in its place.
TEST_F(MenuGuards, RecordsReadTheArrayForm) {
  struct Case {
    const char* method;
    const char* target;
    const char* body;
    const char* check;  // a query that must give "1" afterwards
  };
  const std::vector<Case> cases = {
      {"POST", "/api/menu/categories", R"(["Desserts"])",
       "SELECT COUNT(*) FROM menu_categories WHERE name = 'Desserts'"},
      {"POST", "/api/menu/items/m/options", R"(["Double","supplement"])",
       "SELECT price_delta = 0 FROM menu_item_options WHERE name = 'Double'"},
      {"POST", "/api/menu/items", R"(["c","Jus",null,3.5,10,null])",
       "SELECT prep_time_minutes = 10 AND print_station = 'cuisine' FROM menu_items WHERE name = 'Jus'"},
      {"POST", "/api/menu/items/m/photos", R"(["/media/z.jpg",null])",
       "SELECT COUNT(*) FROM menu_item_photos WHERE photo_path = '/media/z.jpg' AND thumbnail_path IS NULL"},
      {"POST", "/api/menu/items/m/recipe", R"(["s",0.25])", "SELECT quantity_per_unit = 0.25 FROM recipe_items"},
      {"POST", "/api/menu/daily/activate", R"(["m",8,null])",
       "SELECT quantity_initial = 8 AND featured = 0 FROM daily_menu"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto r = send(c.method, c.target, c.body);
    EXPECT_EQ(r.status, 200u) << r.body;
    // SQLite comparisons yield 1 or 0, or NULL when an operand is NULL, so "1" demands that the
    // whole condition holds.
    EXPECT_EQ(sql_text(c.check), "1");
  }
}

}  // namespace
}  // namespace zel
