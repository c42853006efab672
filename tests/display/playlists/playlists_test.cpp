/*
 * Checks the playlist routes: creating, updating, deleting and listing playlists, and adding,
 * moving and removing their items. Tests arrange rows through the fixture with 't0' timestamps,
 * send requests under a role, then read the tables back. positions() sums up the order of a
 * playlist's items and playlist_row() the state of a lone playlist. Where events are counted,
 * events() is called beforehand to discard earlier ones.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "display/screens/fixture.hpp"
#include "support/events.hpp"

namespace zel {
namespace {

using nlohmann::json;

class Playlists : public test::ScreenFixture {
 protected:
  // Items sharing a position are listed in insertion order through rowid. A playlist without items
  // gives an empty string.
  std::string positions(const std::string& playlist_id) {
    std::string out;
    for (const auto& p :
         rows("SELECT sort_order FROM display_playlist_items WHERE playlist_id = ? ORDER BY sort_order, rowid",
              playlist_id)) {
      out += (out.empty() ? "" : ",") + p;
    }
    return out;
  }
  // There is no WHERE clause, so this suits tests that hold a single playlist.
  std::string playlist_row() {
    return sql_text("SELECT name || '|' || loop_mode || '|' || status || '|' || updated_at FROM display_playlists");
  }
};

constexpr const char* kPlaylistsNow = "2026-03-07T12:00:00+00:00";

TEST_F(Playlists, CreatedTrimmedActiveAndAnnounced) {
  const auto r = send("POST", "/api/display-playlists", R"({"name":"  Salle  "})", gerant);
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto id = r.json()["id"].get<std::string>();
  EXPECT_EQ(r.body, "{\"id\":\"" + id + R"(","name":"Salle","loop_mode":1,"status":"actif","created_at":")" +
                        kPlaylistsNow + R"(","updated_at":")" + kPlaylistsNow + "\"}");
  EXPECT_EQ(events(),
            std::vector<std::string>{R"({"event":"display.playlist.updated","table_id":null,"data":{"playlist_id":")" +
                                     id + "\"}}"});
  EXPECT_EQ(send("POST", "/api/display-playlists", R"({"name":"B","loop_mode":false})").json()["loop_mode"], 0);
  // The name is trimmed before it is tested for emptiness, so a space and a tab count as no name.
  expect_error(send("POST", "/api/display-playlists", R"({"name":" \t "})"), 400, "le nom est requis");
  expect_unread(
      "POST", "/api/display-playlists",
      {{"{}", 422, ""}, {R"({"name":"A","loop_mode":null})", 422, ""}, {R"({"name":"A","loop_mode":1})", 422, ""}});
  expect_managers_only("POST", "/api/display-playlists", R"({"name":"A"})");
  // Two are left: 'Salle' and 'B'. The refused requests in between stored nothing.
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM display_playlists"), "2");
}

TEST_F(Playlists, UpdateChecksTheStatusBeforeWritingAnything) {
  playlist("p");
  struct Case {
    std::string body;
    unsigned status;
    std::string after;
  };
  const std::string now = kPlaylistsNow;
  // Unlike creation, an update neither trims the name nor requires one: ' A ' keeps its spaces and
  // an empty name is stored. Null leaves loop_mode and status alone. In the last case the valid
  // name is not written either, since updated_at is still 't0'.
  const std::vector<Case> cases = {
      {"{}", 200, "Salle|1|actif|" + now},
      {R"({"name":" A ","loop_mode":false,"status":"inactif"})", 200, " A |0|inactif|" + now},
      {R"({"name":"","loop_mode":null,"status":null})", 200, "|1|actif|" + now},
      {R"({"name":"Neuf","status":"Actif"})", 400, "Salle|1|actif|t0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    sql("UPDATE display_playlists SET name = 'Salle', loop_mode = 1, status = 'actif', updated_at = 't0'");
    events();
    const auto r = send("PATCH", "/api/display-playlists/p", c.body, gerant);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(playlist_row(), c.after);
    EXPECT_EQ(events().size(), c.status == 200 ? 1u : 0u);
  }
  expect_error(send("PATCH", "/api/display-playlists/nope", R"({"name":"A"})"), 404, "playlist introuvable");
  // The status is checked before the playlist is looked up: a bad status gives 400 even for an
  // unknown id, where the valid body above gives 404.
  expect_error(send("PATCH", "/api/display-playlists/nope", R"({"status":"x"})"), 400, "statut invalide");
}

// Items and screens go with it; the screens keep their updated_at and status.
TEST_F(Playlists, DeletingDetachesItsScreensAndDropsItsItems) {
  playlist("p");
  content("c");
  item("i", "p", "c", 0);
  screen("a", ", playlist_id, status", ", 'p', 'diffusion'");
  screen("b", ", playlist_id", ", 'p'");
  // The second round finds no playlist and still answers ok, so deleting can be repeated.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(send("DELETE", "/api/display-playlists/p", "").body, R"({"ok":true})");
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM display_playlist_items"), "0");
  EXPECT_EQ(rows("SELECT COALESCE(playlist_id, 'NULL') || status || updated_at FROM display_screens ORDER BY id"),
            (std::vector<std::string>{"NULLdiffusiont0", "NULLarretet0"}));
  EXPECT_EQ(events().back(),
            R"({"event":"display.playlist.updated","table_id":null,"data":{"deleted":true,"playlist_id":"p"}})");
}

TEST_F(Playlists, ItemsTakeTheNextPositionAfterTheLargest) {
  playlist("p");
  content("c");
  struct Case {
    std::vector<int> existing;
    std::string after;
  };
  // The new position is the largest plus one, or 0 for an empty playlist. Gaps are not filled: {1}
  // gives 2, not 0. Negative positions follow the same rule, so {-5, -2} gives -1, and {0, 0}
  // gives 1 whatever the number of items.
  const std::vector<Case> cases = {
      {{}, "0"}, {{0, 1}, "0,1,2"}, {{1}, "1,2"}, {{-5, -2}, "-5,-2,-1"}, {{0, 0}, "0,0,1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after);
    // The ids e0, e1 are used again by each case, so the previous items must go first.
    sql("DELETE FROM display_playlist_items");
    for (std::size_t i = 0; i < c.existing.size(); ++i) item("e" + std::to_string(i), "p", "c", c.existing[i]);
    const auto r = send("POST", "/api/display-playlists/p/items", R"({"content_id":"c"})", gerant);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(positions("p"), c.after);
    EXPECT_EQ(r.json()["items"].size(), c.existing.size() + 1);
  }
}

TEST_F(Playlists, AdditionsRefusedByTheForeignKeysStoreNothing) {
  playlist("p");
  content("c");
  events();
  // The first pair has an unknown playlist, the second an unknown content. Both surface as a 500
  // from the database, not as a 404.
  for (const auto& [target, body] : std::vector<std::pair<std::string, std::string>>{
           {"/api/display-playlists/nope/items", R"({"content_id":"c"})"},
           {"/api/display-playlists/p/items", R"({"content_id":"nope"})"}}) {
    SCOPED_TRACE(target + body);
    expect_error(send("POST", target, body), 500, "FOREIGN KEY");
  }
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM display_playlist_items"), "0");
  EXPECT_TRUE(events().empty());
}

TEST_F(Playlists, AdditionsMadeTogetherGetDistinctPositions) {
  playlist("p");
  content("c");
  // Six requests run at once, each on its own client. Distinct positions require that reading the
  // largest one and inserting the next cannot be interleaved; otherwise two items could both take
  // 0. positions() sorts, so the order of arrival does not matter.
  const auto replies = test::at_once(server.port(), 6, [&](test::HttpClient& own, int) {
    return own.send_json("POST", "/api/display-playlists/p/items", std::string(R"({"content_id":"c"})"), gerant);
  });
  for (const auto& r : replies) EXPECT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(positions("p"), "0,1,2,3,4,5");
}

TEST_F(Playlists, ReorderAndRemoveTouchOnlyTheNamedItemOfThatPlaylist) {
  playlist("p");
  playlist("q", "Terrasse");
  content("c");
  item("i0", "p", "c", 0);
  item("i1", "p", "c", 1);
  item("j", "q", "c", 7);
  EXPECT_EQ(send("PATCH", "/api/display-playlists/p/items/i1", R"({"sort_order":-3})").body, R"({"ok":true})");
  // Item j belongs to q, so the call through p matches nothing. It answers ok all the same, and j
  // is still at 7 at the end.
  EXPECT_EQ(send("PATCH", "/api/display-playlists/p/items/j", R"({"sort_order":0})").body, R"({"ok":true})");
  expect_unread("PATCH", "/api/display-playlists/p/items/i0", {{R"({"sort_order":2.5})", 422, ""}});
  const auto read = send("GET", "/api/display-playlists/p", "", serveur).json();
  EXPECT_EQ(read["items"][0]["id"], "i1");
  EXPECT_EQ(read["items"][0]["sort_order"], -3);
  EXPECT_EQ(read["items"][0]["content"], json::parse(send("GET", "/api/display-contents", "").body)[0]);
  // Item i0 is in p, so removing it through q answers ok both times, just like the real removal
  // that follows.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(send("DELETE", "/api/display-playlists/q/items/i0", "").body, R"({"ok":true})");
  EXPECT_EQ(send("DELETE", "/api/display-playlists/p/items/i0", "").body, R"({"ok":true})");
  EXPECT_EQ(positions("p"), "-3");
  EXPECT_EQ(positions("q"), "7");
  expect_error(send("GET", "/api/display-playlists/nope", "", serveur), 404, "playlist introuvable");
}

// Byte-wise by name, with their items; an item whose content row is gone is left out.
TEST_F(Playlists, TheListReadsEveryPlaylistWithItsItems) {
  playlist("a", "apero");
  playlist("z", "Zinc");
  content("c");
  item("i", "a", "c", 0);
  // Foreign keys are switched off just long enough to store an item that points to no content,
  // then switched on again for the statements that follow.
  sql("PRAGMA foreign_keys = OFF; INSERT INTO display_playlist_items (id, playlist_id, content_id) VALUES ('lost', "
      "'a', 'gone'); PRAGMA foreign_keys = ON");
  const auto list = send("GET", "/api/display-playlists", "", serveur).json();
  ASSERT_EQ(list.size(), 2u);
  // Upper case letters have lower byte values than lower case ones, so 'Zinc' precedes 'apero'
  // although it was stored second.
  EXPECT_EQ(list[0]["name"], "Zinc");
  EXPECT_EQ(list[0]["items"], json::array());
  ASSERT_EQ(list[1]["items"].size(), 1u);
  EXPECT_EQ(list[1]["items"][0]["id"], "i");
  EXPECT_EQ(client.get("/api/display-playlists").status, 401u);
}

}  // namespace
}  // namespace zel
