/*
 * Tests the extra photos of a dish: adding them, their positions, and deleting them. Requests go
 * through the photo routes, and the results are read from the answer, the photo table and the
 * events. The main photo kept on the dish's own row is a separate thing, and the last test checks
 * that it stays untouched.
 */
#include <gtest/gtest.h>

#include "support/menu_fixture.hpp"

namespace zel {
namespace {

class MenuPhotos : public test::MenuFixture {
 protected:
  void SetUp() override {
    // The first dish has a main photo and thumbnail for the deletion test to find unchanged; the
    // second gives another dish to add to and to name in a path.
    sql("INSERT INTO menu_categories (id, name) VALUES ('c', 'Plats');"
        "INSERT INTO menu_items (id, category_id, name, price, photo_path, thumbnail_path, created_at) VALUES "
        "('m', 'c', 'Pizza', 10, '/media/main.jpg', '/media/main_thumb.jpg', 't'), ('n', 'c', 'Pates', 9, NULL, "
        "NULL, 't')");
  }
  test::HttpResponse add(const std::string& item, const std::string& body) {
    return send("POST", "/api/menu/items/" + item + "/photos", body);
  }
  // Adding and deleting announce the same event, so one builder serves both.
  static std::string event_for(const std::string& item) {
    return R"({"event":"menu.updated","table_id":null,"data":{"menu_item_id":")" + item + R"("}})";
  }
};

TEST_F(MenuPhotos, AnAddedPhotoIsStoredAsSentAndAnnounced) {
  const auto r = add("m", R"({"photo_path":"/media/a.jpg","thumbnail_path":"/media/a_thumb.jpg"})");
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto id = r.json()["id"].get<std::string>();
  EXPECT_EQ(r.body, R"({"id":")" + id +
                        R"(","menu_item_id":"m","photo_path":"/media/a.jpg","sort_order":0,)"
                        R"("thumbnail_path":"/media/a_thumb.jpg"})");
  EXPECT_EQ(events(), std::vector<std::string>{event_for("m")});

  // A thumbnail left out and one sent as null both come back as null.
  for (const char* body : {R"({"photo_path":""})", R"({"photo_path":"../x","thumbnail_path":null})"}) {
    SCOPED_TRACE(body);
    const auto stored = add("m", body);
    EXPECT_EQ(stored.status, 200u);
    EXPECT_EQ(stored.json()["thumbnail_path"], nullptr);
  }
  // The inner parentheses keep the macro from taking the commas in the braces for argument
  // separators.
  EXPECT_EQ(rows("SELECT photo_path FROM menu_item_photos ORDER BY sort_order"),
            (std::vector<std::string>{"/media/a.jpg", "", "../x"}));
}

TEST_F(MenuPhotos, PositionsGoAfterTheHighestRemaining) {
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    const auto r = add("m", R"({"photo_path":"p"})");
    EXPECT_EQ(r.json()["sort_order"], i);
    ids.push_back(r.json()["id"]);
  }
  EXPECT_EQ(add("n", R"({"photo_path":"p"})").json()["sort_order"], 0);
  // Leaves only position 2, so the next photo gets 3. Numbering by the count of rows would give 1
  // and put it before the remaining one.
  for (const auto& id : {ids[0], ids[1]}) EXPECT_EQ(send("DELETE", "/api/menu/items/m/photos/" + id, "").status, 200u);
  EXPECT_EQ(add("m", R"({"photo_path":"p"})").json()["sort_order"], 3);
}

TEST_F(MenuPhotos, APhotoForNoDishStoresNothingAndAnnouncesNothing) {
  const auto r = add("ghost", R"({"photo_path":"p"})");
  EXPECT_EQ(r.status, 500u);
  EXPECT_NE(r.body.find("FOREIGN KEY constraint failed"), std::string::npos);
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM menu_item_photos"), "0");
  EXPECT_TRUE(events().empty());
}

// The photo id alone decides what is deleted, and the dish in the path only what is announced: p1
// belongs to 'm' but is removed through the path of 'n'. An unknown photo id still answers ok and
// sends an event.
TEST_F(MenuPhotos, DeletionGoesByThePhotoIdAndAnnouncesThePathsDish) {
  sql("INSERT INTO menu_item_photos (id, menu_item_id, photo_path) VALUES ('p1', 'm', 'a'), ('p2', 'm', 'b')");
  struct Case {
    const char* target;
    const char* dish;
  };
  const std::vector<Case> cases = {{"/api/menu/items/n/photos/p1", "n"}, {"/api/menu/items/m/photos/none", "m"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto r = send("DELETE", c.target, "");
    EXPECT_EQ(r.body, R"({"ok":true})");
    // Exactly one event per pass: events() has to give back only what came since it was last
    // called.
    EXPECT_EQ(events(), std::vector<std::string>{event_for(c.dish)});
  }
  EXPECT_EQ(rows("SELECT id FROM menu_item_photos"), std::vector<std::string>{"p2"});
  EXPECT_EQ(sql_text("SELECT photo_path || ',' || thumbnail_path FROM menu_items WHERE id = 'm'"),
            "/media/main.jpg,/media/main_thumb.jpg");
}

}  // namespace
}  // namespace zel
