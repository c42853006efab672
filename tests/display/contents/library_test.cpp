/*
 * Checks the stored display contents as a library: how they are listed, who may change them and
 * what a delete takes along. Contents are made through the API, one second apart, or inserted by
 * SQL where a test needs exact ids or times. The tests then compare the replies with the tables
 * and with the events sent.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/display_fixture.hpp"

namespace zel {
namespace {

using nlohmann::json;

class ContentLibrary : public test::DisplayFixture {
 protected:
  std::string create(const std::string& title) {
    const auto r = send("POST", "/api/display-contents", json{{"type", "text"}, {"title", title}}.dump());
    EXPECT_EQ(r.status, 200u) << r.body;
    // Without this step two contents would share a created_at, and their order in the list would
    // rest on the tie rule alone.
    clock->advance(std::chrono::seconds(1));
    return r.json()["id"].get<std::string>();
  }
  std::vector<std::string> listed_titles(const test::HeaderList& headers) {
    std::vector<std::string> titles;
    for (const auto& content : send("GET", "/api/display-contents", "", headers).json()) {
      titles.push_back(content["title"].get<std::string>());
    }
    return titles;
  }
};

TEST_F(ContentLibrary, ListsNewestFirstForEveryStaffMember) {
  EXPECT_EQ(send("GET", "/api/display-contents", "", serveur).body, "[]");
  const auto first = create("Premier");
  create("Second");
  // The clock started at 12:00:00 and 'Second' was created one second later, so this row ties with
  // it on created_at. The list must put the row inserted last first.
  sql("INSERT INTO display_contents (id, type, title, created_at, updated_at) VALUES "
      "('same-time', 'text', 'Meme instant', '2026-03-07T12:00:01+00:00', 't')");
  // The change happens after all three creations, yet 'Premier' stays last and stays listed: the
  // order follows creation, and inactive contents are not hidden.
  ASSERT_EQ(send("PATCH", "/api/display-contents/" + first, R"({"status":"inactif"})").status, 200u);
  EXPECT_EQ(listed_titles(serveur), (std::vector<std::string>{"Meme instant", "Second", "Premier"}));
  EXPECT_EQ(client.get("/api/display-contents").status, 401u);
}

TEST_F(ContentLibrary, OnlyTheManagersChangeContents) {
  sql("INSERT INTO display_contents (id, type, title, created_at, updated_at) VALUES ('c', 'text', 'A', 't', 't')");
  // Valid for a create, and a change from A to B for the PATCH, so a request that got through
  // would show in the table.
  const std::string body = R"({"type":"text","title":"B"})";
  expect_managers_only("POST", "/api/display-contents", body);
  expect_managers_only("PATCH", "/api/display-contents/c", body);
  expect_managers_only("DELETE", "/api/display-contents/c", body);
  // Count and title in one value: "1A" means that nothing was added or deleted and that the title
  // is unchanged.
  EXPECT_EQ(sql_text("SELECT COUNT(*) || title FROM display_contents"), "1A");
  EXPECT_TRUE(events().empty());
}

// Its playlist items go with it; a screen that reported it on air keeps the id.
TEST_F(ContentLibrary, DeletingTakesThePlaylistItemsAlong) {
  const auto gone = create("Affiche");
  const auto kept = create("Horloge");
  sql("INSERT INTO display_playlists (id, name, created_at, updated_at) VALUES ('p1', 'Salle', 't', 't'), "
      "('p2', 'Terrasse', 't', 't')");
  // ?1 is used twice, which puts the deleted content in both playlists; ?2 is the content that
  // must keep its item.
  sql("INSERT INTO display_playlist_items (id, playlist_id, content_id, sort_order) VALUES "
      "('i1', 'p1', ?1, 0), ('i2', 'p2', ?1, 0), ('i3', 'p1', ?2, 1)",
      gone, kept);
  sql("INSERT INTO display_screens (id, monitor_name, label, playlist_id, current_content_id, created_at, "
      "updated_at) VALUES ('s', 'HDMI-1', 'Salle', 'p1', ?, 't', 't')",
      gone);
  // Discards the events of the two creates, so that only the delete's event is compared below.
  events();

  const auto r = send("DELETE", "/api/display-contents/" + gone, "", gerant);
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.body, R"({"ok":true})");
  EXPECT_EQ(rows("SELECT id FROM display_playlist_items ORDER BY id"), std::vector<std::string>{"i3"});
  EXPECT_EQ(sql_text("SELECT current_content_id FROM display_screens"), gone);
  EXPECT_EQ(listed_titles(admin), std::vector<std::string>{"Horloge"});
  EXPECT_EQ(events(), std::vector<std::string>{R"({"event":"display.content.updated","table_id":null,)"
                                               R"("data":{"content_id":")" +
                                               gone + R"(","deleted":true}})"});

  // Deleting an unknown id gives the same reply and still sends the event, so a client may repeat
  // a delete without handling an error.
  const auto unknown = send("DELETE", "/api/display-contents/nope", "");
  EXPECT_EQ(unknown.status, 200u);
  EXPECT_EQ(unknown.body, R"({"ok":true})");
  EXPECT_EQ(events(), std::vector<std::string>{R"({"event":"display.content.updated","table_id":null,)"
                                               R"("data":{"content_id":"nope","deleted":true}})"});
}

}  // namespace
}  // namespace zel
