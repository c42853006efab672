/*
 * Checks the public menu tree that GET /api/menu builds from categories, items, options and
 * photos. The tests insert rows by SQL, through the small helpers or directly, then read the whole
 * tree over HTTP. Some compare the exact body, where member order and number format count, and one
 * reduces the tree to an outline of ids to check order and nesting.
 */
#include <gtest/gtest.h>

#include "support/menu_fixture.hpp"

namespace zel {
namespace {

using namespace std::string_literals;

class MenuTree : public test::MenuFixture {
 protected:
  // The first parameter is used twice, so the name follows from the id: c1 is named "Cat c1",
  // which the exact body comparison relies on.
  void category(const std::string& id, std::int64_t sort_order, int active = 1) {
    sql("INSERT INTO menu_categories (id, name, sort_order, active) VALUES (?1, 'Cat ' || ?1, ?2, ?3)", id, sort_order,
        active);
  }
  void item(const std::string& id, const std::string& category_id, std::int64_t sort_order,
            const std::string& status = "disponible") {
    // The id is pasted into the SQL text for the name, so it must not contain a quote. The bound
    // values follow the column order, with status before sort_order, unlike the parameters of this
    // helper.
    sql("INSERT INTO menu_items (id, category_id, name, price, status, sort_order, created_at) VALUES (?, ?, 'Plat " +
            id + "', 10, ?, ?, '2026-03-01T08:00:00+00:00')",
        id, category_id, status, sort_order);
  }
  // The ids of the tree, level by level: "c1[i1(o1,o2|p1)]".
  std::string outline() {
    const auto r = client.get("/api/menu");
    // An ASSERT macro returns without a value and so cannot stand in a function that returns a
    // string; a failure here is recorded and the helper goes on.
    EXPECT_EQ(r.status, 200u) << r.body;
    std::string out;
    for (const auto& c : r.json()) {
      out += c["id"].get<std::string>() + "[";
      // Every option and photo id is followed by a comma, the last one too. An item with neither
      // reads "a1(|)", and a category without items reads "z[]".
      for (const auto& i : c["items"]) {
        out += i["id"].get<std::string>() + "(";
        for (const auto& o : i["options"]) out += o["id"].get<std::string>() + ",";
        out += "|";
        for (const auto& p : i["photos"]) out += p["id"].get<std::string>() + ",";
        out += ")";
      }
      out += "]";
    }
    return out;
  }
};

TEST_F(MenuTree, NoActiveCategoryIsAnEmptyArray) {
  EXPECT_EQ(client.get("/api/menu").body, "[]");
  // An inactive category must take its items out with it, so the item added below may not surface
  // anywhere in the reply.
  category("hidden", 0, 0);
  item("i1", "hidden", 0);
  const auto r = client.get("/api/menu");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, "[]");
}

TEST_F(MenuTree, WritesEveryMemberInColumnOrderWithNullsAndIntegers) {
  category("c1", 3);
  // This item leaves many columns out to show nulls and the defaults, such as the status and the
  // print station. Its whole price and zero VAT rate must still come out as reals, 12000.0 and
  // 0.0, while prep_time_minutes stays the integer 20.
  sql("INSERT INTO menu_items (id, category_id, name, price, prep_time_minutes, vat_rate, sort_order, created_at) "
      "VALUES ('i1', 'c1', 'Pizza', 12000, 20, 0, 0, '2026-03-01T08:00:00+00:00');"
      "INSERT INTO menu_item_options (id, menu_item_id, name, option_type, price_delta, sort_order) "
      "VALUES ('o1', 'i1', 'Grande', 'portion', 2500.5, 0);"
      "INSERT INTO menu_item_photos (id, menu_item_id, photo_path, sort_order) VALUES ('p1', 'i1', '/media/a.jpg', 0)");
  // The second item fills the optional texts and leaves out the preparation time, which then reads
  // 15. Its quantity of 0 must be written as 0 and not as null.
  sql("INSERT INTO menu_items (id, category_id, name, description, price, photo_path, video_path, ingredients, "
      "quantity_available, status, sort_order, created_at, print_station, thumbnail_path, allergens, nutrition_info) "
      "VALUES ('i2', 'c1', 'Jus', 'Frais', 3.25, '/media/j.jpg', '/media/j.mp4', 'Mangue', 0, 'cache', 1, "
      "'2026-03-02T08:00:00+00:00', 'bar', '/media/j_thumb.jpg', 'aucun', '90 kcal')");
  // Inserted last but sorted first, so its place in the reply comes from sort_order.
  category("c0", 0);

  const auto r = client.get("/api/menu");
  ASSERT_EQ(r.status, 200u);
  EXPECT_EQ(r.header("content-type"), "application/json");
  // The raw text is compared because parsing it would lose the member order.
  EXPECT_EQ(r.body,
            R"([{"id":"c0","name":"Cat c0","sort_order":0,"active":1,"items":[]},)"
            R"({"id":"c1","name":"Cat c1","sort_order":3,"active":1,"items":[)"
            R"({"id":"i1","category_id":"c1","name":"Pizza","description":null,"price":12000.0,"photo_path":null,)"
            R"("video_path":null,"ingredients":null,"prep_time_minutes":20,"quantity_available":null,"vat_rate":0.0,)"
            R"("status":"disponible","sort_order":0,"created_at":"2026-03-01T08:00:00+00:00",)"
            R"("print_station":"cuisine","thumbnail_path":null,"allergens":null,"nutrition_info":null,)"
            R"("options":[{"id":"o1","menu_item_id":"i1","name":"Grande","option_type":"portion",)"
            R"("price_delta":2500.5,"sort_order":0}],)"
            R"("photos":[{"id":"p1","menu_item_id":"i1","photo_path":"/media/a.jpg","sort_order":0,)"
            R"("thumbnail_path":null}]},)"
            R"({"id":"i2","category_id":"c1","name":"Jus","description":"Frais","price":3.25,)"
            R"("photo_path":"/media/j.jpg","video_path":"/media/j.mp4","ingredients":"Mangue",)"
            R"("prep_time_minutes":15,"quantity_available":0,"vat_rate":0.0,"status":"cache","sort_order":1,)"
            R"("created_at":"2026-03-02T08:00:00+00:00","print_station":"bar",)"
            R"("thumbnail_path":"/media/j_thumb.jpg","allergens":"aucun","nutrition_info":"90 kcal",)"
            R"("options":[],"photos":[]}]}])");
}

TEST_F(MenuTree, EveryLevelComesBySortOrderAndInactiveCategoriesStayOut) {
  category("b", 1);
  category("a", 0);
  category("z", 5);
  category("off", 2, 0);
  // Items, options and photos are each inserted against their sort order, b2 with 7 before b1 with
  // 2, so insertion order would fail the check. The statuses vary to show that a dish that cannot
  // be ordered now stays in the tree.
  item("b2", "b", 7, "en_rupture");
  item("b1", "b", 2, "indisponible");
  item("a1", "a", 0, "bientot_disponible");
  item("off1", "off", 0);
  sql("INSERT INTO menu_item_options (id, menu_item_id, name, option_type, sort_order) VALUES "
      "('o2', 'b1', 'x', 'sauce', 4), ('o1', 'b1', 'y', 'epice', 1);"
      "INSERT INTO menu_item_photos (id, menu_item_id, photo_path, sort_order) VALUES "
      "('p9', 'b1', 'x', 9), ('p3', 'b1', 'y', 3), ('p4', 'b2', 'z', 0)");
  EXPECT_EQ(outline(), "a[a1(|)]b[b1(o1,o2,|p3,p9,)b2(|p4,)]z[]");
}

TEST_F(MenuTree, AnyAuthorizationGetsTheSameTree) {
  category("c", 0);
  item("i", "c", 0);
  const auto expected = client.get("/api/menu").body;
  // The reference body was read with no authorization at all. A token that matches no session must
  // be ignored here rather than refused.
  for (const auto& headers : {admin, test::HeaderList{{"authorization", "Bearer nope"}},
                              test::new_staff_session(server.state(), "livreur")}) {
    const auto r = client.get("/api/menu", headers);
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, expected);
  }
}

TEST_F(MenuTree, AnUndecodableRowFailsTheWholeRead) {
  category("c", 0);
  // SQLite keeps a text that it cannot convert in an integer column, so the insert succeeds and
  // the bad value only shows when the row is read.
  sql("INSERT INTO menu_items (id, category_id, name, price, sort_order, created_at) VALUES "
      "('i', 'c', 'x', 1, 'premier', 't')");
  const auto r = client.get("/api/menu");
  // The read must not skip the row and return a shorter menu that looks complete.
  EXPECT_EQ(r.status, 500u);
  EXPECT_EQ(r.body, R"({"error":"error occurred while decoding column \"sort_order\": expected INTEGER"})");
}

}  // namespace
}  // namespace zel
